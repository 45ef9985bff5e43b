// The page's service worker: after one visit the page loads and plays with
// the network gone, and can be installed as an app. Each file is fetched
// fresh when the network is there (so a new version is seen at once) and
// kept; without a network the kept copy answers.
"use strict";

const CACHE = "veldrin-page-v3";
const FILES = ["./", "index.html", "page.js", "page.css", "veldrin.js", "veldrin.wasm",
               "manifest.webmanifest", "veldrin.svg",
               "export-worker.js", "veldrin-export.js", "veldrin-export.wasm",
               "mediabunny.min.mjs"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
    }
    return response;
  }).catch(() => caches.match(request, { ignoreSearch: true })
    .then((kept) => kept || Response.error())));
});
