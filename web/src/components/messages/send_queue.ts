// One send at a time. A send asked for while another runs is remembered and runs once that one
// has succeeded. When the running send fails, the remembered one is dropped: its text was merged
// with the failed text in the box, and the user decides what to send, so nothing goes out on its
// own behind an error.

/** A send: resolves true when the message went out (or there was nothing to send). */
export type SendStep = () => Promise<boolean>;

export class SendQueue {
  private running_ = false;
  private queued_ = false;

  constructor(private readonly send_: SendStep) {}

  get busy(): boolean {
    return this.running_;
  }

  request(): void {
    if (this.running_) {
      this.queued_ = true;
      return;
    }
    void this.run();
  }

  private async run(): Promise<void> {
    this.running_ = true;
    let ok = false;
    try {
      ok = await this.send_();
    } catch {
      ok = false;
    }
    this.running_ = false;
    const again = ok && this.queued_;
    this.queued_ = false;
    if (again) this.request();
  }
}
