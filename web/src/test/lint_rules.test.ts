// The lint configuration keeps rejecting HTML built from strings in shipped code, whatever else
// changes in it.

import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const webRoot = fileURLToPath(new URL('../..', import.meta.url));

// One linter for every case: building it loads the whole typed configuration, which takes
// seconds on a busy machine.
let eslint: ESLint | undefined;

async function ruleMessages(code: string, file: string): Promise<string[]> {
  eslint ??= new ESLint({ cwd: webRoot });
  const [result] = await eslint.lintText(code, { filePath: `${webRoot}/${file}` });
  return result!.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

describe('lint', { timeout: 60_000 }, () => {
  it.each([
    [
      'dangerouslySetInnerHTML',
      'export const A = (p: { t: string }) => <p dangerouslySetInnerHTML={{ __html: p.t }} />;\n',
    ],
    ['innerHTML', 'export function put(e: HTMLElement, t: string): void {\n  e.innerHTML = t;\n}\n'],
    ['outerHTML', 'export function read(e: HTMLElement): string {\n  return e.outerHTML;\n}\n'],
    [
      'insertAdjacentHTML',
      "export function add(e: HTMLElement, t: string): void {\n  e.insertAdjacentHTML('beforeend', t);\n}\n",
    ],
  ])('rejects %s in shipped code', async (_name, code) => {
    const messages = await ruleMessages(code, 'src/components/Probe.tsx');
    expect(messages.some((m) => m.startsWith('no-restricted-syntax:'))).toBe(true);
  });

  it('accepts text rendered as children', async () => {
    const code = 'export const A = (p: { t: string }) => <p>{p.t}</p>;\n';
    expect(await ruleMessages(code, 'src/components/Probe.tsx')).toEqual([]);
  });

  it('checks the built bundle, packages included, for browser APIs newer than Chromium 102', async () => {
    const bundle = new ESLint({ cwd: webRoot, overrideConfigFile: `${webRoot}/eslint.bundle.config.js` });
    const lint = async (code: string) =>
      (await bundle.lintText(code, { filePath: `${webRoot}/dist/assets/probe.js` }))[0]!.messages
        .map((m) => m.ruleId)
        .filter((id) => id !== null);
    // A disable comment inside a bundled package does not switch the check off.
    expect(await lint('// eslint-disable-next-line\nexport const d = [3, 1].toSorted();\n')).toEqual(['compat/compat']);
    expect(await lint('export const d = [3, 1].slice().sort();\n')).toEqual([]);
  });
});
