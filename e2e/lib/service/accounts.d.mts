// Types of the stand-in's accounts, sharing and guest routes for the web client's unit tests.
import type { Service } from '../service.mjs';

export declare function installAccounts(service: Service): void;
