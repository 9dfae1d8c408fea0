// Whether this engine runs WebAssembly SIMD: it validates a module only when it knows the v128
// type and its instructions. The module, by hand:
//   (module (func (result v128) i32.const 0 i32x4.splat))
const kSimdProbe = Uint8Array.from([
  ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00], // magic, version 1
  ...[0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b], // types: () -> v128
  ...[0x03, 0x02, 0x01, 0x00], // one function, of type 0
  ...[0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x11, 0x0b], // its body: i32.const 0, i32x4.splat, end
]);

export function wasmSimdSupported(): boolean {
  return WebAssembly.validate(kSimdProbe);
}
