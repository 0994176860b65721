// Keeps one version of the site's files whole, so that the page opens with no server once it has been
// loaded, and no answer of the network (a proxy's, an error page, a captive portal's page) can stand in for
// the app. The build writes the version and each file's SHA-256 below; a new version is taken only when
// every one of its files has been fetched and its sum checked, and then replaces the old one whole.
"use strict";

const Version = "@SITE_VERSION@";
const SiteFiles = @SITE_FILES@;
const StorePrefix = "datesort-";
const Store = StorePrefix + Version;

function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

// Each kept file's type, by its name's ending: the site knows its files better than a server that may serve
// them as text/plain (a worker's script of another type does not run).
const Types = {html: "text/html; charset=utf-8", js: "text/javascript", css: "text/css", wasm: "application/wasm",
               svg: "image/svg+xml", ttf: "font/ttf"};

// The headers that make a page served by this worker cross-origin isolated, so that its engine may run on
// several threads over shared memory (worker.js), whatever server the folder is on: the page opens no
// window of another origin's and loads nothing another origin has not allowed; the site's files themselves
// are for this origin only.
const Isolation = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp",
                   "Cross-Origin-Resource-Policy": "same-origin"};

// Returns response with the isolation headers, as the page and its workers get it.
function isolated(response) {
    if (response.type === "opaque" || response.type === "opaqueredirect")
        return response;
    const headers = new Headers(response.headers);
    for (const [name, value] of Object.entries(Isolation))
        headers.set(name, value);
    return new Response(response.body, {status: response.status, statusText: response.statusText, headers});
}

// Fetches a site file afresh and returns it for the store, or throws where it is not the build's own.
async function fetchChecked(path, sum) {
    // A redirect within the site is followed (some hosts send index.html to the folder): the sum decides.
    const response = await fetch(path, {cache: "no-store"});
    if (!response.ok || response.type !== "basic")
        throw new Error(`${path}: answered ${response.status}`);
    const bytes = await response.arrayBuffer();
    if (hex(await crypto.subtle.digest("SHA-256", bytes)) !== sum)
        throw new Error(`${path}: not this version's file`);
    const headers = new Headers(response.headers);
    headers.set("Content-Type", Types[path.slice(path.lastIndexOf(".") + 1)]);
    headers.delete("Content-Length");
    return new Response(bytes, {headers});
}

self.addEventListener("install", (event) => {
    event.waitUntil((async () => {
        const checked = await Promise.all(Object.entries(SiteFiles).map(async ([path, sum]) =>
            [path, await fetchChecked(path, sum)]));
        // Stored only once all are in hand: a version is kept whole or not at all.
        await caches.delete(Store);
        const store = await caches.open(Store);
        for (const [path, response] of checked) {
            await store.put(path, response.clone());
            if (path === "index.html")
                await store.put("./", response);
        }
    })());
});

self.addEventListener("activate", (event) => {
    event.waitUntil((async () => {
        for (const name of await caches.keys())
            if (name.startsWith(StorePrefix) && name !== Store)
                await caches.delete(name);
        await self.clients.claim();
    })());
});

// The site's own files come from the kept version first, isolated; anything else goes to the network as it is.
self.addEventListener("fetch", (event) => {
    const request = event.request;
    const url = new URL(request.url);
    const scope = new URL(self.registration.scope);
    if (request.method !== "GET" || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname))
        return;
    const path = url.pathname.slice(scope.pathname.length) || "./";
    if (path !== "./" && !(path in SiteFiles))
        return;
    event.respondWith(caches.open(Store).then((store) => store.match(path))
                          .then((kept) => kept || fetch(request)).then(isolated));
});
