import { build } from 'esbuild';
import { join } from 'node:path';

/** A module of this folder bundled into one script for page.addInitScript. */
export async function pageScript(file: string): Promise<string> {
  const result = await build({
    entryPoints: [join(__dirname, file)],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'chrome102',
  });
  return result.outputFiles[0]!.text;
}

/** The fake shell bundled into one script for page.addInitScript. */
export const fakeShellScript = (): Promise<string> => pageScript('fake_shell_page.ts');
