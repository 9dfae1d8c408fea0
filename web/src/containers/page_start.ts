// Services that live as long as the page. The main view mounts again on every change of
// language, but each of these starts once per page load; the public address is the exception
// and is asked for again at every mount.

export interface StartStep {
  name: string;
  start(): void;
}

const started = new Set<string>();

/** Runs each step whose name has not run yet in this page, in order. A throwing step is logged. */
export function startOncePerPage(steps: ReadonlyArray<StartStep>): void {
  for (const step of steps) {
    if (started.has(step.name)) continue;
    started.add(step.name);
    try {
      step.start();
    } catch (error) {
      console.warn(`starting ${step.name}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
}

/**
 * The page-long services in the order the main view starts them (the updater, background
 * running, join notices, the mini window, activity reporting, screen sharing); each area adds
 * its own here as it lands.
 */
export const pageStartSteps: StartStep[] = [];
