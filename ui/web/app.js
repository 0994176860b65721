// The browser view of the form: the elements of index.html (made from the layout table, each with its
// component's name as id) wired to the form's handlers, which run in a worker (worker.js) with the engine.
// Pages are chosen or dropped here and read by the worker; nothing leaves the browser.
"use strict";

const $ = (id) => document.getElementById(id);

const form = $("Form1");
const convertPanel = $("ConvertPnl");
const errorBox = $("ErrorBox");
const announcer = $("Announce");

// The pages chosen last, and the folder chosen (null: the sorted pages are downloaded).
let pages = [];
let folder = null;
let busy = false;
const errors = [];

// Where the sorted pages go until a folder is chosen: the browser's downloads, under the pages' own names.
const DownloadsFolder = "Downloads";

function setBusy(value) {
    busy = value;
    form.classList.toggle("busy", value);
    convertPanel.setAttribute("aria-disabled", String(value));
}

// Says text to a screen reader (the live region), once.
function announce(text) {
    announcer.textContent = "";
    requestAnimationFrame(() => { announcer.textContent = text; });
}

// ListBox1 keeps every log line in its items but makes rows only for those in view: the log of a large page
// has a line for each of its hundreds of thousands of sections. A screen reader reads it all the same: the
// arrow keys move the active row (aria-activedescendant) through every line, each row telling its place.
const list = $("ListBox1");
const listRows = document.createElement("div");
list.items = [];
list.active = -1;
listRows.className = "rows";
listRows.setAttribute("role", "presentation");
list.append(listRows);
const ActiveRowId = "ListBox1-active";
let rowsPending = false;

function rowHeight() {
    return parseFloat(getComputedStyle(list).getPropertyValue("--item-height"));
}

function showListRows() {
    rowsPending = false;
    const height = rowHeight();
    const first = Math.floor(list.scrollTop / height);
    const end = Math.min(list.items.length, first + Math.ceil(list.clientHeight / height) + 1);
    listRows.style.height = `${list.items.length * height}px`;
    const rows = document.createDocumentFragment();
    for (let i = first; i < end; ++i) {
        const row = document.createElement("div");
        row.setAttribute("role", "option");
        row.setAttribute("aria-setsize", String(list.items.length));
        row.setAttribute("aria-posinset", String(i + 1));
        row.setAttribute("aria-selected", String(i === list.active));
        if (i === list.active)
            row.id = ActiveRowId;
        row.style.top = `${i * height}px`;
        row.textContent = list.items[i];
        // An empty line of the log is read as one.
        if (list.items[i] === "")
            row.setAttribute("aria-label", "blank line");
        rows.append(row);
    }
    listRows.replaceChildren(rows);
    if (list.active >= first && list.active < end)
        list.setAttribute("aria-activedescendant", ActiveRowId);
    else
        list.removeAttribute("aria-activedescendant");
}

// The rows are made again at most once a frame, however many lines come in meanwhile.
function scheduleListRows() {
    if (!rowsPending) {
        rowsPending = true;
        requestAnimationFrame(showListRows);
    }
}

list.addEventListener("scroll", scheduleListRows);

list.addEventListener("keydown", (event) => {
    const count = list.items.length;
    if (count === 0)
        return;
    const page = Math.max(1, Math.floor(list.clientHeight / rowHeight()) - 1);
    const moves = {ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page, Home: -count, End: count};
    if (!(event.key in moves))
        return;
    event.preventDefault();
    list.active = Math.min(count - 1, Math.max(0, list.active + moves[event.key]));
    const height = rowHeight();
    if (list.active * height < list.scrollTop)
        list.scrollTop = list.active * height;
    else if ((list.active + 1) * height > list.scrollTop + list.clientHeight)
        list.scrollTop = (list.active + 1) * height - list.clientHeight;
    showListRows();
});

function appendLines(lines) {
    for (const line of lines)
        list.items.push(line);
    scheduleListRows();
}

// The error box shows one failure at a time; the next waits until OK is pressed.
function showError(caption, text) {
    errors.push({caption, text});
    if (!errorBox.open)
        showNextError();
}

function showNextError() {
    const next = errors.shift();
    if (!next)
        return;
    $("ErrorCaption").textContent = next.caption;
    $("ErrorText").textContent = next.text;
    errorBox.showModal();
}

errorBox.addEventListener("close", () => {
    if (errors.length > 0)
        showNextError();
    else
        convertPanel.focus();
});

function download(name, blob) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The browser reads the bytes once the download starts; the address is given back well after.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function choosePages(files) {
    pages = Array.from(files);
    if (pages.length > 0) {
        const names = pages.map((page) => page.name).join(", ");
        $("Label4").textContent = names;
        $("Label4").title = names;
        announce((pages.length > 1 ? `${pages.length} pages chosen: ` : "Page chosen: ") + names);
    }
}

// The progress bar shows once a run has taken this long (milliseconds): a short one ends before it would.
const ProgressDelay = 500;
const statusBar = $("Status");
const statusText = $("StatusText");
const progressBar = $("Progress");
let progressTimer = 0;
let run = null; // the pages of the run under way, and how far it has come

// How far a page's run is at each of its steps (the engine's step numbers: waiting, loaded, sorted, output
// created, writing, flushed), as a part of the page's share of the bar: reading the page is about a third of
// the work, and writing the sorted copy most of the rest.
const Steps = [{text: "Reading", at: 0}, {text: "Sorting", at: 0.35}, {text: "Writing", at: 0.45},
               {text: "Writing", at: 0.45}, {text: "Writing", at: 0.45}, {text: "Saving", at: 1}];
const WritingStep = 4;

function showProgress(data) {
    if (!run)
        return;
    let within = run.within;
    if (data.phase === "page") {
        run.index = data.index;
        run.name = data.name;
        within = 0;
        run.text = "Reading";
    } else if (data.phase === "read") {
        within = data.size > 0 ? 0.35 * data.done / data.size : 0.35;
        run.text = "Reading";
    } else if (data.phase === "step" && Steps[data.step]) {
        const step = Steps[data.step];
        within = step.at;
        run.text = step.text;
        if (data.step === WritingStep && data.size > 0)
            within = 0.45 + 0.55 * Math.min(1, data.written / data.size);
    }
    run.within = within;
    progressBar.value = (run.index + within) / Math.max(1, run.count);
    statusText.textContent = `${run.text} ${run.name}` + (run.count > 1 ? ` (${run.index + 1} of ${run.count})` : "");
}

function startRun(count) {
    run = {index: 0, count, name: "", text: "Reading", within: 0};
    progressBar.value = 0;
    clearTimeout(progressTimer);
    progressTimer = setTimeout(() => { statusBar.hidden = false; }, ProgressDelay);
}

function endRun() {
    run = null;
    // The log is shown whole by the time the window is no longer busy.
    if (rowsPending)
        showListRows();
    clearTimeout(progressTimer);
    const hadFocus = statusBar.contains(document.activeElement);
    statusBar.hidden = true;
    setBusy(false);
    if (hadFocus)
        convertPanel.focus();
}

// The worker's engine takes the memory of the largest page it sorted and keeps it: past this much, the
// worker is ended after a run and a fresh one started, so the tab gives the memory back.
const IdleMemoryLimit = 64 << 20;
const EngineCaption = "Datesort";
let worker = null;
let pendingPaste = null; // where a pasted stopper goes once the worker has cut it

function startWorker() {
    try {
        worker = new Worker("worker.js");
    } catch (error) {
        // Browsers start workers only for pages served over http(s), not for files opened from the disk.
        const notice = document.createElement("p");
        notice.className = "notice";
        notice.textContent = "Datesort sorts pages in a worker, which this browser starts only for a page served by a "
            + "web server: serve this folder (for example with make run-web) and open its address.";
        document.body.append(notice);
        return;
    }
    const started = worker;
    started.addEventListener("message", ({data}) => onWorkerMessage(started, data));
    // A worker script that does not load (gone, or not served as JavaScript) reports here.
    started.addEventListener("error", (event) => {
        event.preventDefault();
        engineFailed(started, event.message || "the worker's script did not load");
    });
}

function stopWorker() {
    if (worker)
        worker.terminate();
    worker = null;
    pendingPaste = null;
}

function engineFailed(from, reason) {
    if (from !== worker)
        return;
    stopWorker();
    endRun();
    showError(EngineCaption, `The sorting engine could not be loaded (${reason}). Reload the page to try again.`);
    announce("The sorting engine could not be loaded.");
}

function onWorkerMessage(from, data) {
    if (from !== worker)
        return;
    switch (data.kind) {
    case "lines": appendLines(data.lines); break;
    case "error": showError(data.caption, data.text); break;
    case "download": download(data.name, data.blob); break;
    case "progress": showProgress(data); break;
    case "pasted": insertPasted(data.text); break;
    case "failed": engineFailed(from, data.text); break;
    case "done":
        endRun();
        announce(resultText(data));
        if (data.memory > IdleMemoryLimit && !pendingPaste) {
            stopWorker();
            startWorker();
        }
        break;
    }
}

function resultText({saved, failed, download}) {
    const where = folder ? folder.name : DownloadsFolder;
    const parts = [];
    if (saved > 0)
        parts.push(`${saved === 1 ? "1 page" : `${saved} pages`} converted and saved in ${where}` +
                   (download ? ` as ${download}` : ""));
    if (failed > 0)
        parts.push(`${failed === 1 ? "1 failure" : `${failed} failures`} shown`);
    return parts.length > 0 ? parts.join("; ") + "." : "Nothing converted.";
}

function convert() {
    if (busy)
        return;
    if (!worker)
        startWorker();
    if (!worker)
        return;
    setBusy(true);
    startRun(pages.length);
    worker.postMessage({kind: "convert", pages, stopper: $("StopEdt").value, folder,
                        folderName: folder ? folder.name : DownloadsFolder});
}

// Stops the run under way: its worker is ended where it stands, so the page being sorted is not saved (a
// sorted page is saved only once it is whole), and a fresh worker waits for the next run.
function stopRun() {
    if (!busy || !worker)
        return;
    stopWorker();
    endRun();
    announce("Stopped: the page being converted was not saved.");
    startWorker();
}

$("StopBtn").addEventListener("click", stopRun);

// A stopper pasted with several lines keeps its first, as on the desktop: the field alone would join the
// lines with spaces. The worker's engine cuts it, then it goes where the paste would have put it.
const stopperField = $("StopEdt");
stopperField.addEventListener("paste", (event) => {
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    if (!/[\r\n]/.test(text) || !worker)
        return;
    event.preventDefault();
    pendingPaste = {start: stopperField.selectionStart, end: stopperField.selectionEnd};
    worker.postMessage({kind: "paste", text});
});

function insertPasted(text) {
    const at = pendingPaste;
    pendingPaste = null;
    if (!at)
        return;
    stopperField.setRangeText(text, at.start, at.end, "end");
    stopperField.dispatchEvent(new Event("input", {bubbles: true}));
}

$("InputBtn").addEventListener("click", () => $("PageChooser").click());
$("PageChooser").addEventListener("change", (event) => {
    choosePages(event.target.files);
    // The same pages chosen again count as a new choice.
    event.target.value = "";
});

const outputButton = $("OutputBtn");
if ("showDirectoryPicker" in window) {
    outputButton.addEventListener("click", async () => {
        try {
            folder = await window.showDirectoryPicker({id: "datesort-output", mode: "readwrite", startIn: "documents"});
            $("OutLbl").textContent = folder.name;
            announce("Output folder: " + folder.name);
        } catch (error) {
            if (error.name !== "AbortError" && worker)
                worker.postMessage({kind: "error", text: error.message});
        }
    });
} else {
    outputButton.disabled = true;
    outputButton.title = "This browser chooses no folders: the sorted pages are downloaded.";
}

convertPanel.addEventListener("click", convert);
convertPanel.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        convert();
    }
});

// Ctrl+Enter (the keypad's Enter too) anywhere in the window clicks ConvertPnl, as on the desktop; Escape
// stops a run.
document.addEventListener("keydown", (event) => {
    if (errorBox.open)
        return;
    if (event.key === "Enter" && event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) {
        event.preventDefault();
        convert();
    } else if (event.key === "Escape" && busy) {
        event.preventDefault();
        stopRun();
    }
});

// Pages dropped on the window are chosen as the file dialog chooses them; a dropped folder is no page.
form.addEventListener("dragover", (event) => {
    if (!event.dataTransfer.types.includes("Files"))
        return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    form.classList.add("drop-target");
});
form.addEventListener("dragleave", (event) => {
    if (!form.contains(event.relatedTarget))
        form.classList.remove("drop-target");
});
form.addEventListener("drop", (event) => {
    event.preventDefault();
    form.classList.remove("drop-target");
    const files = [];
    for (const item of Array.from(event.dataTransfer.items)) {
        if (item.kind !== "file")
            continue;
        const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
        const file = item.getAsFile();
        if (file && (entry ? entry.isFile : file.type !== "" || file.size > 0))
            files.push(file);
    }
    choosePages(files);
});

$("OutLbl").textContent = DownloadsFolder;
$("ListBox1").focus();
startWorker();

// Once loaded, the page works with no server too, where the browser keeps a service worker for it.
if ("serviceWorker" in navigator && location.protocol.startsWith("http"))
    navigator.serviceWorker.register("sw.js").catch(() => {});
