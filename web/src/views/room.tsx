// The project window's module, loaded when a project opens; its sheet comes with it.
import '../styles/room.css';
import './page/register';

export { RoomWindow, type RoomWindowProps } from './room/RoomWindow';
export { registerPanel, registerPopup, registerView } from './room/registry';
