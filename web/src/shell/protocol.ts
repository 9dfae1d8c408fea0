// The contract between the page and the desktop shell. The shell injects `window.__MORVO__`
// into every page of its own origin before any script runs; in a plain browser it is absent.
// The shell's C++ side implements exactly this; keep the two in step.

/** Reference to a per-call channel, placed into a command's arguments (`onEvent`, `onFrame`). */
export interface ChannelRef {
  __channel__: number;
}

export interface MorvoBridge {
  /** Label of the window this page lives in ("main", "mini"). */
  readonly windowLabel: string;
  /**
   * The service address the program was started with (the MORVO_SERVER_URL environment
   * variable), or null. Absent in shells that predate it.
   */
  readonly serverUrl?: string | null;
  /**
   * Whether the web view can ask the system for a screen or window to share (getDisplayMedia).
   * False where the engine cannot; absent means it can, as in a browser.
   */
  readonly displayCapture?: boolean;
  /**
   * Invokes a program command or a shell operation. Arguments are a JSON object, or raw bytes
   * for commands that take a binary body; bytes are read while they travel, so leave them
   * unchanged until the call is answered. Resolves with the JSON reply; rejects with the error
   * text (a string).
   */
  invoke(name: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown>;
  /** Listens to an event sent to all pages; returns the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /**
   * Opens a per-call channel. Messages arrive in the order they were sent: JSON values as
   * parsed values, binary messages as Uint8Array. `close` releases it.
   */
  channel(onMessage: (message: unknown) => void): { ref: ChannelRef; close(): void };
  /**
   * Called when the user asks to close this page's window (title bar, window manager, Alt+F4).
   * A handler that calls `event.preventDefault()` keeps the window open; when no handler does,
   * the window closes. Returns the function that removes the handler.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void): () => void;
}

export interface CloseRequestedEvent {
  preventDefault(): void;
}

declare global {
  interface Window {
    __MORVO__?: MorvoBridge;
  }
}

/**
 * Shell operations, invoked like commands. Window operations act on the window named by the
 * `label` argument (default: the caller's own window); the shell checks each against the
 * calling page's own window label.
 */
export const ShellOp = {
  windowShow: 'shell:window_show',
  windowHide: 'shell:window_hide',
  windowUnminimize: 'shell:window_unminimize',
  windowSetFocus: 'shell:window_set_focus',
  windowClose: 'shell:window_close',
  windowDestroy: 'shell:window_destroy',
  windowSetSize: 'shell:window_set_size', // { label?, width, height } logical pixels
  windowStartDragging: 'shell:window_start_dragging',
  windowSetAlwaysOnTop: 'shell:window_set_always_on_top', // { label?, value }
  windowIsVisible: 'shell:window_is_visible',
  windowIsMinimized: 'shell:window_is_minimized',
  windowIsFocused: 'shell:window_is_focused',
  // { label, url, title?, width?, height?, x?, y?, resizable?, maximizable?, minimizable?,
  //   decorations?, alwaysOnTop?, skipTaskbar?, focus?, visible? } -> null
  windowCreate: 'shell:window_create',
  windowExists: 'shell:window_exists', // { label } -> boolean
  emit: 'shell:emit', // { event, payload, target? }: to every page, or to the window `target`
  appVersion: 'shell:app_version',
  autostartEnable: 'shell:autostart_enable',
  autostartDisable: 'shell:autostart_disable',
  autostartIsEnabled: 'shell:autostart_is_enabled',
  openUrl: 'shell:open_url', // { url }: http and https only
  updaterCheck: 'shell:updater_check', // -> { version, date, body } | null
  updaterDownloadAndInstall: 'shell:updater_download_and_install', // { onEvent } progress
  updaterDownload: 'shell:updater_download', // fetches and verifies the offered package, keeps it
  updaterInstall: 'shell:updater_install', // installs the kept package
  processRestart: 'shell:process_restart',
  processExit: 'shell:process_exit', // granted to no window
  notificationPermission: 'shell:notification_permission', // -> "granted" | "denied"
  notificationNotify: 'shell:notification_notify', // { title, body }
} as const;

export type ShellOpName = (typeof ShellOp)[keyof typeof ShellOp];

/** What `updaterDownloadAndInstall` reports over its `onEvent` channel, in order. */
export type InstallEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };
