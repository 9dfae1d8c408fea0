// Compares the C++ client's message subset (src/platform/room/livekit/signal.proto) with the
// descriptors of the pinned @livekit/protocol package: every message, field and enum value the
// subset declares must exist there with the same number, type, label and (for message and enum
// fields) the same type name. Fields the subset leaves out are fine. Needs protoc on PATH.
// Usage: node check-proto.js [path/to/signal.proto]; exits 1 and lists every mismatch.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FileDescriptorSet, FieldDescriptorProto_Type as T, proto3 } from '@bufbuild/protobuf';
import * as lk from '@livekit/protocol';

const here = dirname(fileURLToPath(import.meta.url));
const protoPath = resolve(process.argv[2] ?? join(here, '../../src/platform/room/livekit/signal.proto'));

const dir = mkdtempSync(join(tmpdir(), 'proto-check-'));
let set;
try {
  const out = join(dir, 'set.pb');
  execFileSync('protoc', [`--proto_path=${dirname(protoPath)}`, `--descriptor_set_out=${out}`, basename(protoPath)], {
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  set = FileDescriptorSet.fromBinary(readFileSync(out));
} catch (e) {
  console.error(`${protoPath}: protoc failed (${e.message.split('\n')[0]})`);
  process.exit(1);
} finally {
  rmSync(dir, { recursive: true, force: true });
}

// protobuf-es scalar numbers are descriptor type numbers.
const scalarName = (t) => T[t].toLowerCase();
const problems = [];
const upstreamType = (fullName) => {
  // "livekit.ParticipantInfo.State" -> exported "ParticipantInfo_State"
  const exported = fullName.replace(/^livekit\./, '').replaceAll('.', '_');
  return lk[exported];
};

function checkEnum(fullName, e) {
  const up = upstreamType(fullName);
  if (!up) return problems.push(`enum ${fullName}: not in @livekit/protocol`);
  const values = new Map(proto3.getEnumType(up).values.map((v) => [v.no, v.name]));
  for (const v of e.value) {
    if (values.get(v.number) !== v.name) problems.push(`enum ${fullName}: ${v.name} = ${v.number}, upstream ${v.number} is ${values.get(v.number)}`);
  }
}

function describeOurs(f) {
  if (f.type === T.MESSAGE || f.type === T.ENUM) return f.typeName.replace(/^\./, '');
  return scalarName(f.type);
}

function describeUpstream(f) {
  switch (f.kind) {
    case 'scalar': return scalarName(f.T);
    case 'enum': return f.T.typeName;
    case 'message': return f.T.typeName;
    case 'map': return `map`;
    default: return f.kind;
  }
}

function checkMessage(fullName, m) {
  const up = upstreamType(fullName);
  if (!up?.fields) return problems.push(`message ${fullName}: not in @livekit/protocol`);
  const mapEntries = new Set(m.nestedType.filter((n) => n.options?.mapEntry).map((n) => `.${fullName}.${n.name}`));
  for (const f of m.field) {
    const theirs = up.fields.find(f.number);
    const where = `${fullName}.${f.name} = ${f.number}`;
    if (!theirs) { problems.push(`${where}: no such field upstream`); continue; }
    if (theirs.name !== f.name) problems.push(`${where}: upstream name is ${theirs.name}`);
    const isMap = mapEntries.has(f.typeName);
    if (isMap) {
      if (theirs.kind !== 'map') problems.push(`${where}: map here, ${theirs.kind} upstream`);
      continue;
    }
    const ours = describeOurs(f);
    const their = describeUpstream(theirs);
    if (ours !== their) problems.push(`${where}: ${ours} here, ${their} upstream`);
    const repeated = f.label === 3;
    if (repeated !== Boolean(theirs.repeated)) problems.push(`${where}: repeated ${repeated} here, ${Boolean(theirs.repeated)} upstream`);
    const oneof = f.oneofIndex !== undefined ? m.oneofDecl[f.oneofIndex].name : undefined;
    if (oneof !== theirs.oneof?.name) problems.push(`${where}: oneof ${oneof} here, ${theirs.oneof?.name} upstream`);
  }
  for (const n of m.nestedType) if (!n.options?.mapEntry) checkMessage(`${fullName}.${n.name}`, n);
  for (const e of m.enumType) checkEnum(`${fullName}.${e.name}`, e);
}

let checked = 0;
for (const file of set.file) {
  for (const e of file.enumType) { checkEnum(`${file.package}.${e.name}`, e); checked++; }
  for (const m of file.messageType) { checkMessage(`${file.package}.${m.name}`, m); checked++; }
}
if (problems.length) {
  console.error(`${protoPath}: ${problems.length} mismatch(es) with @livekit/protocol:`);
  for (const p of problems) console.error(`  ${p}`);
  process.exit(1);
}
console.log(`${protoPath}: ${checked} top-level types match @livekit/protocol`);
