// The window's own popups, the search box, which loads on first use, and the settings.

import { lazy } from 'react';
import type { Entries } from '../room/registry';
import { SidebarPin } from '../sidebar/SidebarPin';
import SettingsPopup from './SettingsPopup';
import { DeletePage, NestedPage, NewFolder, NewMenu, NewPage, ProjectsPopup, RenamePage, SelectTarget, TabsPopup } from './dialogs';
import { DeleteBoard, DeleteCard, EmbedBoard, LinkPage, RenameBoard, RenameColumn, RestoreRevision } from './writing';

export const popupEntries: Entries = {
  popups: {
    new: NewMenu,
    newPage: NewPage,
    newFolder: NewFolder,
    nested: NestedPage,
    rename: RenamePage,
    deletePage: DeletePage,
    selectTarget: SelectTarget,
    tabs: TabsPopup,
    projects: ProjectsPopup,
    linkPage: LinkPage,
    embed: EmbedBoard,
    restore: RestoreRevision,
    renameBoard: RenameBoard,
    renameColumn: RenameColumn,
    deleteBoard: DeleteBoard,
    deleteTask: DeleteCard,
    sidebarPin: SidebarPin,
    search: lazy(() => import('../search/SearchPopup')),
    // The shell's own dialog, already loaded with the start screen.
    settings: SettingsPopup,
    versionInfo: SettingsPopup,
  },
};
