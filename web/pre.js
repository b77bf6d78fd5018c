// The wasm is inlined as base64: instantiate it from those bytes, where the runtime would first
// try to fetch its data: URL, a request the page's policy forbids.
var velmoraRuntimeReady = new Promise(function (resolve) {
  Module['onRuntimeInitialized'] = resolve;
});
Module['instantiateWasm'] = function (imports, receive) {
  WebAssembly.instantiate(getBinary(wasmBinaryFile), imports).then(function (result) {
    receive(result.instance, result.module);
  });
  return {};
};
