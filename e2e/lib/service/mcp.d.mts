// Types of the stand-in's relay behind cloud agent links for the web client's unit tests.
import type { Service } from '../service.mjs';

export declare function installMcp(service: Service): void;
