#!/usr/bin/env node
// Runs the stand-in until interrupted and prints its address as one JSON line on stdout,
// so a test harness can start it as a child process.
import { startServer } from './server.js';

const server = await startServer();
process.stdout.write(`${JSON.stringify({ url: server.url, port: server.port, control: `${server.tls ? 'https' : 'http'}://127.0.0.1:${server.port}/control/` })}\n`);
const stop = async () => {
  await server.stop();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
