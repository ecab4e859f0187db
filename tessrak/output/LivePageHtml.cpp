#include "tessrak/output/LivePageHtml.h"

// The canvas is the frame, pixel for pixel, at the page's top left. Each
// valid part is its one-sigma ellipse with a solid square on its centre
// (head red, left hand green, right hand blue). "?hold=N" stops at the first
// frame numbered N or more and leaves that frame and the delays from capture
// to drawing in the element #held and on the console, for checking a drawn
// frame against its record and for timing the page.
const char* const livePageHtml = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>tralvik</title>
<style>
body { margin: 0; background: #111; color: #ddd; font: 14px sans-serif; }
canvas { display: block; background: #202020; }
#status { padding: 6px 8px; white-space: pre-line; }
#held { display: none; }
</style>
</head>
<body>
<canvas id="view" width="320" height="240"></canvas>
<div id="status">waiting for frames</div>
<pre id="held"></pre>
<script>
"use strict";
const parts = [
  { key: "head", name: "head", colour: "#ff0000" },
  { key: "leftHand", name: "left hand", colour: "#00ff00" },
  { key: "rightHand", name: "right hand", colour: "#0000ff" },
];
const canvas = document.getElementById("view");
const ctx = canvas.getContext("2d");
const statusLine = document.getElementById("status");
const holdAt = Number(new URLSearchParams(location.search).get("hold") || -1);
const recent = [];
const delays = [];
let width = canvas.width, height = canvas.height;

// Picture coordinates: origin at the frame centre, unit the frame width.
function toPixels(p) {
  return { x: p.u * width + width / 2, y: p.v * width + height / 2,
           uu: p.suu * width * width, vv: p.svv * width * width, uv: p.suv * width * width };
}

function drawPart(p, colour) {
  const q = toPixels(p);
  // The covariance's axes: eigenvalues and the angle of the first.
  const mid = (q.uu + q.vv) / 2, d = Math.sqrt(((q.uu - q.vv) / 2) ** 2 + q.uv ** 2);
  const r1 = Math.sqrt(Math.max(mid + d, 0)), r2 = Math.sqrt(Math.max(mid - d, 0));
  const angle = 0.5 * Math.atan2(2 * q.uv, q.uu - q.vv);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.ellipse(q.x, q.y, Math.max(r1, 1), Math.max(r2, 1), angle, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.fillStyle = colour;
  ctx.fillRect(Math.round(q.x) - 4, Math.round(q.y) - 4, 9, 9);
}

function rate() {
  if (recent.length < 2) return 0;
  const a = recent[0], b = recent[recent.length - 1];
  return b.t > a.t ? (b.frame - a.frame) / (b.t - a.t) : 0;
}

function show(r) {
  const t = r.timestampSec + r.timestampUsec / 1e6;
  delays.push(Date.now() - t * 1000);
  recent.push({ frame: r.frameNumber, t: t });
  while (recent.length > 1 && t - recent[0].t > 2) recent.shift();
  ctx.clearRect(0, 0, width, height);
  let text = "frame " + r.frameNumber + "   " + rate().toFixed(1) + " frames/s   " +
             (r.personExists ? "person" : "no person") + "\n";
  for (const part of parts) {
    const p = r[part.key];
    if (p.valid) drawPart(p, part.colour);
    text += part.name + (p.valid ? "" : " (lost)");
    if (p.confidence !== undefined && p.confidence !== null)
      text += " " + p.confidence.toFixed(2);
    text += "   ";
  }
  statusLine.textContent = text;
}

const events = new EventSource("events");
events.addEventListener("size", (e) => {
  const s = JSON.parse(e.data);
  width = canvas.width = s.width;
  height = canvas.height = s.height;
});
events.onmessage = (e) => {
  const r = JSON.parse(e.data);
  show(r);
  if (holdAt >= 0 && r.frameNumber >= holdAt) {
    events.close();
    const sorted = delays.slice().sort((a, b) => a - b);
    const held = JSON.stringify({
      frame: r.frameNumber, count: sorted.length,
      medianDelayMs: sorted[Math.floor(sorted.length / 2)], maxDelayMs: sorted[sorted.length - 1] });
    document.getElementById("held").textContent = held;
    console.log("held " + held);
  }
};
events.onerror = () => { if (events.readyState === EventSource.CLOSED) statusLine.textContent += "   (ended)"; };
</script>
</body>
</html>
)html";
