// The browser view of the form: the elements of index.html (made from the layout table, each with its
// component's name as id) wired to the form's handlers, which run in a worker (worker.js) with the engine.
// Pages are chosen or dropped here and read by the worker; nothing leaves the browser.
"use strict";

const $ = (id) => document.getElementById(id);

const form = $("Form1");
const convertPanel = $("ConvertPnl");
const errorBox = $("ErrorBox");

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

// ListBox1 keeps every log line in its items but makes rows only for those in view: the log of a large page
// has a line for each of its hundreds of thousands of sections.
const list = $("ListBox1");
const listRows = document.createElement("div");
list.items = [];
listRows.className = "rows";
list.append(listRows);

function showListRows() {
    const rowHeight = parseFloat(getComputedStyle(list).getPropertyValue("--item-height"));
    const first = Math.floor(list.scrollTop / rowHeight);
    const end = Math.min(list.items.length, first + Math.ceil(list.clientHeight / rowHeight) + 1);
    listRows.style.height = `${list.items.length * rowHeight}px`;
    const rows = document.createDocumentFragment();
    for (let i = first; i < end; ++i) {
        const row = document.createElement("div");
        row.setAttribute("role", "option");
        row.style.top = `${i * rowHeight}px`;
        row.textContent = list.items[i];
        rows.append(row);
    }
    listRows.replaceChildren(rows);
}

list.addEventListener("scroll", showListRows);

function appendLines(lines) {
    for (const line of lines)
        list.items.push(line);
    showListRows();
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
    if (pages.length > 0)
        $("Label4").textContent = pages.map((page) => page.name).join(", ");
}

let worker = null;
try {
    worker = new Worker("worker.js");
} catch (error) {
    // Browsers start workers only for pages served over http(s), not for files opened from the disk.
    const notice = document.createElement("p");
    notice.className = "notice";
    notice.textContent = "Datesort sorts pages in a worker, which this browser starts only for a page served by a "
        + "web server: serve this folder (for example with make run-web) and open its address.";
    document.body.append(notice);
}

if (worker) {
    worker.addEventListener("message", ({data}) => {
        switch (data.kind) {
        case "lines": appendLines(data.lines); break;
        case "error": showError(data.caption, data.text); break;
        case "download": download(data.name, data.blob); break;
        case "done": setBusy(false); break;
        }
    });
}

function convert() {
    if (busy || !worker)
        return;
    setBusy(true);
    worker.postMessage({kind: "convert", pages, stopper: $("StopEdt").value, folder,
                        folderName: folder ? folder.name : DownloadsFolder});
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

// Pages dropped on the window are chosen as the file dialog chooses them.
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
    choosePages(Array.from(event.dataTransfer.files).filter((file) => file.type !== "" || file.size > 0));
});

$("OutLbl").textContent = DownloadsFolder;
$("ListBox1").focus();

// Once loaded, the page works with no server too, where the browser keeps a service worker for it.
if ("serviceWorker" in navigator && location.protocol.startsWith("http"))
    navigator.serviceWorker.register("sw.js").catch(() => {});
