// Services that live as long as the page. The main view mounts again on every change of
// language, but each of these starts once per page load; the public address is the exception
// and is asked for again at every mount.
//
// Each area registers its step under its own name when its module loads; the steps start in the
// fixed order below, whatever the order in which the modules happened to load.

/** The page-long services, in the order the main view starts them. */
export const kPageStartOrder = [
  'voice',
  'updater',
  'background',
  'voiceJoins',
  'miniWindow',
  'activity',
  'screenShare',
] as const;

export type PageStartName = (typeof kPageStartOrder)[number];

const steps = new Map<PageStartName, () => void>();
const started = new Set<PageStartName>();

/**
 * Registers the start of an area's page-long service. Registering a name again replaces its
 * step (a module loaded again in development); a step that already ran does not run again.
 */
export function registerPageStart(name: PageStartName, start: () => void): void {
  steps.set(name, start);
}

/** Runs each registered step that has not run yet in this page, in order. A throwing step is logged. */
export function startPageServices(): void {
  for (const name of kPageStartOrder) {
    const start = steps.get(name);
    if (start === undefined || started.has(name)) continue;
    started.add(name);
    try {
      start();
    } catch (error) {
      console.warn(`starting ${name}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
}
