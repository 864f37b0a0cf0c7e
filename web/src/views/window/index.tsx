// The project window's module, loaded when a project opens; its sheet comes with it. The
// window is the top of the web client's views: it may use every view, and no view uses it.
// Each area's list of the slots it fills is installed here, once.
import '../../styles/room.css';
import { agentEntries } from '../agents/entries';
import { boardEntries } from '../boards/entries';
import { collectionEntries } from '../collections/entries';
import { cardEntries } from '../boards/card/entries';
import { canvasEntries } from '../canvas/entries';
import { dayEntries } from '../day/entries';
import { graphEntries } from '../graph/entries';
import { helpEntries } from '../help/entries';
import { importEntries } from '../imports/entries';
import { libraryEntries } from '../library/entries';
import { pageEntries } from '../page/entries';
import { panelEntries } from '../panels/entries';
import { pluginEntries } from '../plugins/entries';
import { popupEntries } from '../popups/entries';
import { treeEntries } from '../trees/entries';
import { install } from '../room/registry';
import { shareEntries } from '../share/entries';
import { statusEntries } from '../status/entries';
import { trashEntries } from '../trash/entries';

install(popupEntries, pageEntries, boardEntries, cardEntries, panelEntries, trashEntries, statusEntries, helpEntries, dayEntries, libraryEntries, importEntries, treeEntries, agentEntries, canvasEntries, pluginEntries, collectionEntries, graphEntries, shareEntries);

export { RoomWindow, type RoomWindowProps } from './RoomWindow';
