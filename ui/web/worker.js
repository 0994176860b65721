// The worker that runs the form's conversion with the engine (datesort.js and datesort.wasm), so that the
// page never freezes. Pages come in as Files and are read in blocks; a sorted page goes out whole, once the
// engine has committed it: to the page for a download, or into the folder the user chose.
"use strict";

importScripts("datesort.js");

// What the engine's browser platform asks of the worker: the Files by their paths, and the outputs.
const host = {
    pages: new Map(),
    outputs: {
        open: new Map(),
        committed: [],
        next: 1,
        begin(path, size) {
            const id = this.next++;
            this.open.set(id, {path, blob: new Blob([], {type: "text/html"})});
            return id;
        },
        write(id, bytes) {
            // Each block goes into the browser's store of blobs at once, so that the page holds it no longer.
            const output = this.open.get(id);
            output.blob = new Blob([output.blob, bytes], {type: "text/html"});
            return true;
        },
        commit(id) {
            const output = this.open.get(id);
            this.open.delete(id);
            this.committed.push({path: output.path, blob: output.blob});
            return true;
        },
        discard(id) {
            this.open.delete(id);
        },
    },
};

// What the form's view asks of the worker: the page shows it.
const view = {
    appendLines(lines) { postMessage({kind: "lines", lines}); },
    error(caption, text) { postMessage({kind: "error", caption, text}); },
};

function startModule() {
    return createDatesortModule({datesortHost: host, datesortView: view});
}

let ready = startModule();

async function call(name, ...texts) {
    const module = await ready;
    try {
        module.ccall(name, null, texts.map(() => "string"), texts);
    } catch (error) {
        // The module stops for good on a failure it cannot catch itself: a fresh one takes over.
        ready = startModule();
        host.outputs.open.clear();
        host.outputs.committed.length = 0;
        await call("DatesortShowError", "Unexpected failure: " + (error && error.message ? error.message : error));
    }
}

async function save(output, folder) {
    const name = output.path.slice(output.path.lastIndexOf("/") + 1);
    if (!folder) {
        postMessage({kind: "download", name, blob: output.blob});
        return true;
    }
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
        await call("DatesortShowSaveFailure", output.path, error && error.message ? error.message : String(error));
        return false;
    }
}

// Converts each page in turn as the command line does: a failure is reported and the next page still
// converted; of several pages of one name, the first is converted and each later one refused.
async function convert({pages, stopper, folder, folderName}) {
    const converted = new Map();
    for (const page of pages.length > 0 ? pages : [null]) {
        const name = page ? page.name : "";
        const output = folderName + "/" + name;
        if (page && converted.has(output)) {
            await call("DatesortShowError",
                       "Not converted: " + converted.get(output) + " was converted to the same file \"" + output + "\" before");
            continue;
        }
        if (page)
            host.pages.set(name, page);
        try {
            await call("DatesortConvert", name, folderName, stopper);
        } finally {
            host.pages.delete(name);
        }
        for (const sorted of host.outputs.committed.splice(0))
            if (await save(sorted, folder))
                converted.set(output, name);
    }
}

let queue = Promise.resolve();
onmessage = ({data}) => {
    // One request at a time, in the order they came.
    queue = queue.then(async () => {
        if (data.kind === "convert") {
            await convert(data);
            postMessage({kind: "done"});
        } else if (data.kind === "error") {
            await call("DatesortShowError", data.text);
        }
    });
};
