// Halvernook's service worker: keeps one build of the page's files, so that the page starts
// with no network after one visit. cmake/web-page.cmake fills in the build and its files.
//
// Online the files come from the server, as they would without it, so a new build served is
// the one shown at the next visit; the new build's worker then keeps that build in a cache
// named by its content, checked against the digests below as the files arrive (a server
// caught halfway through an update is not kept), and the older caches go. Offline the page
// and its program come from one kept build: a page asks for its program files with its build
// in the address, and gets that build's files or none, never another build's.
'use strict';

const build = '@HALVERNOOK_BUILD@';
const files = @HALVERNOOK_FILES@;
const cachePrefix = 'halvernook-';
const cacheName = cachePrefix + build;
const page = 'halvernook.html';

async function Sha256(bytes)
{
    const digest = await crypto.subtle.digest('SHA-256', bytes);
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
        if (await Sha256(body) !== sha256) throw new Error(`${name} on the server is not of build ${build}`);
        // As the bytes arrived, whatever the server's compression was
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

// The server's file where it is the one asked for, else the kept one of the build asked for
async function Answer(request, name, wanted)
{
    let response = null;
    try
    {
        response = await fetch(request);
    }
    catch
    {
        // No network
    }
    // A program file of this build that the server no longer has: the kept one
    const checked = (wanted !== null) && (wanted === build) && response?.ok;
    if (response?.ok && (!checked || (await Sha256(await response.clone().arrayBuffer()) === files[name]))) return response;
    const kept = await caches.match(name, { cacheName: cachePrefix + (wanted ?? build) });
    return kept ?? ((wanted === null) ? response : null) ?? Response.error();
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
    event.respondWith(Answer(request, name, url.searchParams.get('build')));
});
