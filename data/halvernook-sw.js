// Halvernook's service worker: keeps one build of the page's files so that it starts with
// no network after one visit. cmake/web-page.cmake fills in the build and its files.
//
// Each build's files go into a cache named by their content, checked against the digests
// below as they arrive, so a server caught halfway through an update is not kept. A page
// asks for its program files with its own build in the address, and gets them from that
// build's cache or not at all: an old page is never handed a new build's program, nor a new
// page an old one's. A new build takes over as soon as it is kept, so the next visit or
// reload shows it, and the older caches go.
'use strict';

const build = '@HALVERNOOK_BUILD@';
const files = @HALVERNOOK_FILES@;
const cachePrefix = 'halvernook-';
const cacheName = cachePrefix + build;
const page = 'halvernook.html';

function Hex(digest)
{
    return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

async function Keep()
{
    const cache = await caches.open(cacheName);
    for (const [name, sha256] of Object.entries(files))
    {
        // Past the browser's own cache, which may still hold the last build
        const response = await fetch(name, { cache: 'no-cache' });
        if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
        const body = await response.arrayBuffer();
        if (Hex(await crypto.subtle.digest('SHA-256', body)) !== sha256)
        {
            throw new Error(`${name} on the server is not that of build ${build}`);
        }
        const type = response.headers.get('Content-Type') ?? 'application/octet-stream';
        await cache.put(name, new Response(body, { headers: { 'Content-Type': type } }));
    }
}

self.addEventListener('install', (event) =>
{
    event.waitUntil(Keep().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) =>
{
    event.waitUntil(caches.keys().then((names) => Promise.all(
        names.filter((name) => name.startsWith(cachePrefix) && (name !== cacheName)).map((name) => caches.delete(name)))));
});

// The page's file as kept for its build, or, where this build's is not kept yet, the network's
async function Answer(request, name, wanted)
{
    const kept = await caches.match(name, { cacheName: cachePrefix + wanted });
    if (kept) return kept;
    if (wanted !== build) return Response.error();
    return fetch(request);
}

self.addEventListener('fetch', (event) =>
{
    const request = event.request;
    const url = new URL(request.url);
    const scope = new URL(self.registration.scope);
    if ((request.method !== 'GET') || (url.origin !== scope.origin) || !url.pathname.startsWith(scope.pathname)) return;
    let name = url.pathname.slice(scope.pathname.length);
    // The page is the folder's only one: its address with or without the file name
    if ((request.mode === 'navigate') && (name === '')) name = page;
    if (!Object.hasOwn(files, name)) return;
    event.respondWith(Answer(request, name, url.searchParams.get('build') ?? build));
});
