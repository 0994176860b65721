// The worker that runs the form's conversion with the engine (datesort.js and datesort.wasm, or with threads
// datesort-threads.*), so that the page never freezes. Pages come in as Files and are read in blocks; a
// sorted page goes out whole, once the engine has committed it: into the folder the user chose, or to the
// page as one download (several sorted pages as one zip, since a browser lets a page start one download
// unasked but holds back the next ones).
"use strict";

// The engine that could not be loaded says so to the page, which shows it and stays usable.
function failed(error) {
    postMessage({kind: "failed", text: error && error.message ? error.message : String(error)});
}

// The engine on several threads over shared memory where the page is cross-origin isolated (the service
// worker serves the site so), else on this worker's one thread. A threaded engine that does not load gives
// way to the other.
const ThreadedEngine = "datesort-threads.js";
const OneThreadEngine = "datesort.js";
let threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === "function";

let ready;
try {
    importScripts("zip.js");
    if (threaded) {
        try {
            importScripts(ThreadedEngine);
        } catch (error) {
            threaded = false;
        }
    }
    if (!threaded)
        importScripts(OneThreadEngine);
} catch (error) {
    failed(error);
    throw error;
}

// The module's memory as it is now. With threads the memory is shared and grows under any thread: the
// module's own view of it (HEAPU8) is renewed only when its code runs on this thread, so a fresh one is taken.
function heapOf(module) {
    return module.wasmMemory ? new Uint8Array(module.wasmMemory.buffer) : module.HEAPU8;
}

// Progress reports to the page at most this often while a page is read (milliseconds).
const ProgressInterval = 100;
let lastReadReport = 0;

// What the engine's browser platform asks of the worker: the Files by their paths, the pages read into the
// module's memory already (their addresses by their paths), and the outputs.
const host = {
    pages: new Map(),
    readPages: new Map(),
    pageRead(done, size) {
        const now = performance.now();
        if (now - lastReadReport >= ProgressInterval || done === size) {
            lastReadReport = now;
            postMessage({kind: "progress", phase: "read", done, size});
        }
    },
    outputs: {
        open: new Map(),
        committed: [],
        next: 1,
        // Whether each output's CRC-32 is taken as it is written, for a zip of several.
        zipping: false,
        begin(path, size) {
            const id = this.next++;
            this.open.set(id, {path, parts: [], crc: 0});
            return id;
        },
        write(id, bytes) {
            // Each block goes into the browser's store of blobs at once (the Blob copies the module's bytes),
            // so that the module's memory holds it no longer.
            const output = this.open.get(id);
            if (this.zipping)
                output.crc = Crc32Update(output.crc, bytes);
            // A Blob takes no view of shared memory (the build with threads): that one is copied out first.
            output.parts.push(new Blob([bytes.buffer instanceof ArrayBuffer ? bytes : bytes.slice()]));
            return true;
        },
        commit(id) {
            const output = this.open.get(id);
            this.open.delete(id);
            this.committed.push({path: output.path, blob: new Blob(output.parts, {type: "text/html"}), crc: output.crc});
            return true;
        },
        discard(id) {
            this.open.delete(id);
        },
    },
};

// What the form's view asks of the worker: the page shows it.
let errorsShown = 0;
const view = {
    appendLines(lines) { postMessage({kind: "lines", lines}); },
    error(caption, text) {
        ++errorsShown;
        postMessage({kind: "error", caption, text});
    },
    progress(step, written, size) { postMessage({kind: "progress", phase: "step", step, written, size}); },
};

function startModule() {
    const options = {datesortHost: host, datesortView: view,
                     mainScriptUrlOrBlob: threaded ? ThreadedEngine : OneThreadEngine};
    if (!threaded)
        return createDatesortModule(options);
    // A thread's worker that does not load leaves the module waiting for it for ever; its error, which the
    // module's code throws into this worker's scope, ends the wait (and goes no further, to the page). A
    // module that failed to start ends the workers of its threads.
    return new Promise((resolve, reject) => {
        const fail = (error) => {
            if (options.PThread)
                options.PThread.terminateAllThreads();
            reject(error);
        };
        const onError = (event) => {
            event.preventDefault();
            fail(new Error(event.message || "a thread of the engine did not load"));
        };
        self.addEventListener("error", onError);
        createDatesortModule(options).then(resolve, fail).finally(() => self.removeEventListener("error", onError));
    });
}

// Starts the engine; a threaded one that fails to load gives way to the one-thread engine.
function startEngine() {
    return startModule().catch((error) => {
        if (!threaded)
            throw error;
        threaded = false;
        importScripts(OneThreadEngine);
        return startModule();
    });
}

// A fresh module's code is first compiled quickly and plainly; a function is compiled again, optimised, only
// once it has run a while, and a call already under way (the scan of a whole page, the write) goes on in
// the plain code to its end. So the worker sorts a small page of its own as soon as it starts, unseen and
// unsaved, and the user's first page runs in the optimised code (bench/README.md).
const WarmUpPath = "warm-up.html";
const WarmUpSections = 16384;

// The warm-up page's foot starts at the line that holds this.
const WarmUpStopper = "</body>";

// Returns a page of dated sections in no order, its line ends LF, and a foot.
function warmUpPage() {
    const months = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                    "October", "November", "December"];
    const lines = ["<html><head><title>Warm-up</title></head><body>"];
    let seed = 1;
    for (let k = 0; k < WarmUpSections; ++k) {
        seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff; // the C library's old LCG: the same page each time
        lines.push(`<p><b>${months[seed % 12]} ${1 + (seed >> 4) % 28}, ${1990 + (seed >> 9) % 40}</b>: notes ${k}</p>`,
                   "<p>The hall, the green, the school and the shop, as they came in.</p>");
    }
    lines.push("</body></html>", "");
    return new TextEncoder().encode(lines.join("\n"));
}

// Sorts the warm-up page in module with the form's own handler, its log, progress and output thrown away.
function warmUp(module) {
    const bytes = warmUpPage();
    const at = module._malloc(bytes.length) >>> 0;
    if (at === 0)
        return;
    heapOf(module).set(bytes, at);
    host.pages.set(WarmUpPath, new Blob([bytes]));
    host.readPages.set(WarmUpPath, at);
    module.datesortView = {appendLines() {}, error() {}, progress() {}};
    try {
        module.ccall("DatesortConvert", null, ["string", "string", "string", "number"],
                     [WarmUpPath, "warm-up", WarmUpStopper, 0]);
    } finally {
        module.datesortView = view;
        host.pages.delete(WarmUpPath);
        dropPreloaded(module, WarmUpPath);
        host.outputs.open.clear();
        host.outputs.committed.length = 0;
    }
}

ready = startEngine().then((module) => {
    try {
        warmUp(module);
    } catch (error) {
        // A module that failed stops for good: a fresh one takes over, cold.
        return startModule();
    }
    return module;
});
ready.catch(failed);

async function call(name, types, ...values) {
    const module = await ready;
    try {
        module.ccall(name, null, types, values);
    } catch (error) {
        // The module stops for good on a failure it cannot catch itself: a fresh one takes over.
        ready = startModule();
        ready.catch(failed);
        host.outputs.open.clear();
        host.outputs.committed.length = 0;
        await call("DatesortShowError", ["string"],
                   "Unexpected failure: " + (error && error.message ? error.message : error));
    }
}

// A page is read into the module's memory before the engine asks for it, in blocks of this size, this many
// at once: the browser hands over blocks read together faster than the same blocks one after another (64 MiB
// in 40 ms, against 100 ms); two at once are as fast as more and hold less memory besides the page.
const PreloadBlockSize = 8 << 20;
const PreloadReads = 2;

// Reads the File for path whole into a block of the module's memory, which the engine then takes as the
// page. Any failure (memory, a File gone or changed) leaves the page to the engine's own reads, which report
// it as the command line would.
async function preload(module, path, file) {
    // A wasm32 module's sizes have 32 bits: a larger File would be cut to a wrong size.
    if (file.size === 0 || file.size >= 2 ** 32)
        return;
    const at = module._malloc(file.size) >>> 0;
    if (at === 0)
        return;
    let next = 0, done = 0, failed = false;
    const readBlocks = async () => {
        while (!failed && next < file.size) {
            const offset = next;
            next += PreloadBlockSize;
            const bytes = new Uint8Array(await file.slice(offset, offset + PreloadBlockSize).arrayBuffer());
            // A File shorter than it said was changed since it was chosen.
            if (failed || bytes.length !== Math.min(PreloadBlockSize, file.size - offset)) {
                failed = true;
                return;
            }
            heapOf(module).set(bytes, at + offset);
            done += bytes.length;
            host.pageRead(done, file.size);
        }
    };
    // Every read is waited for, failed or not, so that none writes into the block once it is freed.
    const reads = await Promise.allSettled(Array.from({length: PreloadReads}, readBlocks));
    if (failed || done !== file.size || reads.some((read) => read.status === "rejected")) {
        module._free(at);
        return;
    }
    host.readPages.set(path, at);
}

// Frees a page read ahead that the engine did not take (a run that failed before it read the page).
function dropPreloaded(module, path) {
    const at = host.readPages.get(path);
    host.readPages.delete(path);
    if (at !== undefined && module)
        module._free(at);
}

const showError = (text) => call("DatesortShowError", ["string"], text);

async function saveInto(folder, output) {
    const name = output.path.slice(output.path.lastIndexOf("/") + 1);
    try {
        const file = await folder.getFileHandle(name, {create: true});
        // The file takes the new bytes only when the writer closes: a failure leaves it as it was.
        const writer = await file.createWritable();
        try {
            await writer.write(output.blob);
            await writer.close();
        } catch (error) {
            await writer.abort().catch(() => {});
            throw error;
        }
        return true;
    } catch (error) {
        await call("DatesortShowSaveFailure", ["string", "string"], output.path,
                   error && error.message ? error.message : String(error));
        return false;
    }
}

// The name of the one download that holds several sorted pages.
const ZipName = "sorted-pages.zip";

// Converts each page in turn as the command line does: a failure is reported and the next page still
// converted; of several pages of one name, the first is converted and each later one refused. Without a
// folder the sorted pages go out together once all are done.
async function convert({pages, stopper, folder, folderName}) {
    const converted = new Map();
    const downloads = [];
    const inBatch = pages.length > 1;
    host.outputs.zipping = inBatch && !folder;
    errorsShown = 0;
    for (const [index, page] of (pages.length > 0 ? pages : [null]).entries()) {
        const name = page ? page.name : "";
        const output = folderName + "/" + name;
        postMessage({kind: "progress", phase: "page", name, index, count: pages.length});
        if (page && converted.has(output)) {
            await showError((inBatch ? name + ": " : "") + "Not converted: " + converted.get(output) +
                            " was converted to the same file \"" + output + "\" before");
            continue;
        }
        const module = page ? await ready.catch(() => null) : null;
        if (page) {
            host.pages.set(name, page);
            if (module)
                await preload(module, name, page);
        }
        try {
            await call("DatesortConvert", ["string", "string", "string", "number"], name, folderName, stopper,
                       inBatch ? 1 : 0);
        } finally {
            host.pages.delete(name);
            // The module that read the page ahead holds its block, unless it failed and was replaced.
            dropPreloaded(module !== null && module === await ready.catch(() => null) ? module : null, name);
        }
        for (const sorted of host.outputs.committed.splice(0)) {
            if (!folder) {
                downloads.push({name: sorted.path.slice(sorted.path.lastIndexOf("/") + 1), blob: sorted.blob,
                                crc: sorted.crc});
                converted.set(output, name);
            } else if (await saveInto(folder, sorted)) {
                converted.set(output, name);
            }
        }
    }
    if (downloads.length === 1)
        postMessage({kind: "download", name: downloads[0].name, blob: downloads[0].blob});
    else if (downloads.length > 1)
        postMessage({kind: "download", name: ZipName, blob: MakeZip(downloads)});
    const module = await ready.catch(() => null);
    return {saved: converted.size, failed: errorsShown, download: downloads.length > 1 ? ZipName : null,
            memory: module ? heapOf(module).length : 0};
}

// Returns the part of a pasted text that StopEdt keeps, by the engine's own rule.
async function pastedStopper(text) {
    const module = await ready;
    const bytes = new TextEncoder().encode(text);
    const at = module._malloc(bytes.length + 1);
    if (at === 0)
        return "";
    try {
        heapOf(module).set(bytes, at);
        const kept = module._DatesortPastedStopperSize(at, bytes.length);
        return new TextDecoder().decode(bytes.subarray(0, kept));
    } finally {
        module._free(at);
    }
}

let queue = Promise.resolve();
onmessage = ({data}) => {
    // One request at a time, in the order they came.
    queue = queue.then(async () => {
        if (data.kind === "convert") {
            postMessage({kind: "done", ...await convert(data)});
        } else if (data.kind === "error") {
            await showError(data.text);
        } else if (data.kind === "paste") {
            postMessage({kind: "pasted", text: await pastedStopper(data.text)});
        } else if (data.kind === "memory") {
            const module = await ready;
            postMessage({kind: "memory", bytes: heapOf(module).length, threaded});
        }
    }).catch(failed);
};
