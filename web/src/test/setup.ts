import { installMemoryStorage } from './memory_storage';

// Every test file starts with an empty local storage, before any store module loads.
installMemoryStorage();
