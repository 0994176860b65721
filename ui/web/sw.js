// Keeps the site's own files so that the page opens with no server once it has been loaded. Each file is
// asked of the server first, so a new build is seen at once; the kept copy answers when the server is gone.
"use strict";

const Store = "datesort";
const SiteFiles = ["./", "index.html", "app.js", "worker.js", "datesort.js", "datesort.wasm", "datesort.css",
                   "form.css", "datesort.svg", "fonts/LiberationSans-Regular.ttf", "fonts/LiberationSans-Bold.ttf"];

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(Store).then((store) => store.addAll(SiteFiles)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin)
        return;
    event.respondWith(fetch(request).then((response) => {
        if (response.ok) {
            const copy = response.clone();
            event.waitUntil(caches.open(Store).then((store) => store.put(request, copy)));
        }
        return response;
    }).catch(() => caches.match(request, {ignoreSearch: true}).then((kept) => kept || Response.error())));
});
