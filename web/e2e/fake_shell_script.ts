import { build } from 'esbuild';
import { join } from 'node:path';

/** The fake shell bundled into one script for page.addInitScript. */
export async function fakeShellScript(): Promise<string> {
  const result = await build({
    entryPoints: [join(__dirname, 'fake_shell_page.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'chrome102',
  });
  return result.outputFiles[0]!.text;
}
