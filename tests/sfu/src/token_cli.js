#!/usr/bin/env node
// Prints an access token for the stand-in: token_cli.js <identity> [room] [name]
// Key and secret come from SFU_API_KEY / SFU_API_SECRET, else the test defaults.
import { loadConfig } from './config.js';
import { mintToken } from './tokens.js';

const [identity, room = 'test-room', name] = process.argv.slice(2);
if (!identity) {
  process.stderr.write('usage: token_cli.js <identity> [room] [name]\n');
  process.exit(2);
}
process.stdout.write(`${await mintToken(loadConfig(), { identity, room, name: name ?? identity })}\n`);
