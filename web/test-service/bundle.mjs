// The service test double (main.ts) bundled into one JavaScript file that plain Node runs. Compiling
// its TypeScript at every start (vite-node) cost 5–7 s of a loaded machine each time, and the
// end-to-end files start it for nearly every test; esbuild bundles it in a fraction of a second.
// The file is named by its contents, so processes building it side by side agree and an edited
// source never runs stale; packages stay imports, resolved from web/node_modules.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

export const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');

let bundled;

/** The path of the bundled service, built once per process. */
export function serviceBundle() {
  bundled ??= (async () => {
    const result = await build({
      entryPoints: [join(web, 'test-service/main.ts')],
      bundle: true,
      platform: 'node',
      format: 'esm',
      packages: 'external',
      write: false,
      logLevel: 'warning',
    });
    const code = result.outputFiles[0].contents;
    const name = createHash('sha256').update(code).digest('hex').slice(0, 16);
    const folder = join(web, 'node_modules/.cache/morvo-test-service');
    const file = join(folder, `${name}.mjs`);
    if (!existsSync(file)) {
      mkdirSync(folder, { recursive: true });
      const partial = `${file}.${process.pid}`;
      writeFileSync(partial, code);
      renameSync(partial, file);
    }
    return file;
  })();
  return bundled;
}
