// Sample control panel for the Brenvale native-messaging host.
//
// Every request is one chrome.runtime.sendNativeMessage call: the browser starts the host,
// hands it the request, and gives back the host's one answer,
//   {"ok": true|false, "message": "<a fixed sentence>"}
// plus, for a successful status request, "status": {version, backend, shield, paused,
// rewardConnected, clipReplay, broadcastState, transformations, sounds}.
// When the host cannot be started or ends without answering, the browser sets
// chrome.runtime.lastError instead, and its message is shown in place of the sentence.
//
// Everything that comes from the application (labels, ids, versions) is untrusted text and goes
// into the page through textContent only.
"use strict";

const HOST_NAME = "com.okomari.brenvale";
const HISTORY_LENGTH = 6;

// Sends one request to the host. Resolves with {response} when the host answered, or with
// {error} holding the browser's own error text; it never rejects.
function send(request) {
  return new Promise((resolve) => {
    try {
      chrome.runtime.sendNativeMessage(HOST_NAME, request, (response) => {
        const failure = chrome.runtime.lastError;  // reading it marks the error as handled
        if (failure) resolve({ error: failure.message ?? String(failure) });
        else resolve({ response });
      });
    } catch (thrown) {
      resolve({ error: String(thrown && thrown.message ? thrown.message : thrown) });
    }
  });
}

const $ = (id) => document.getElementById(id);

function selectedMode() {
  return $("mode").value;
}

// Shows one outcome: the host's sentence, or the browser's error text.
let outcomeCount = 0;
function showOutcome(what, outcome) {
  const ok = Boolean(outcome.response && outcome.response.ok);
  const text = outcome.response ? String(outcome.response.message ?? "") : outcome.error;
  const message = $("message");
  message.textContent = text;
  message.dataset.result = outcome.response ? (ok ? "ok" : "refused") : "browser-error";
  message.dataset.request = what;
  outcomeCount += 1;
  message.dataset.seq = String(outcomeCount);

  const item = document.createElement("li");
  item.dataset.result = message.dataset.result;
  const label = document.createElement("span");
  label.className = "what";
  label.textContent = what;
  const sentence = document.createElement("span");
  sentence.textContent = text;
  item.append(label, sentence);
  const history = $("history");
  history.prepend(item);
  while (history.children.length > HISTORY_LENGTH) history.lastElementChild.remove();
}

function setFlag(name, on) {
  $("flag-" + name).dataset.on = on ? "true" : "false";
}

function fillPads(containerId, entries, describe) {
  const container = $(containerId);
  container.replaceChildren();
  for (const entry of entries) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = entry.label;
    button.title = entry.id;
    button.dataset.action = entry.id;
    button.addEventListener("click", () => runAction(entry.id, describe(entry.label), button));
    container.append(button);
  }
  $(containerId + "-count").textContent = entries.length ? String(entries.length) : "";
}

function showStatus(outcome) {
  const connection = $("connection");
  const status = outcome.response && outcome.response.ok ? outcome.response.status : undefined;
  if (!status) {
    connection.dataset.state = "down";
    connection.textContent = "Not connected";
    return;
  }
  connection.dataset.state = "up";
  connection.textContent = "Connected";
  $("version").textContent = status.version || "unknown";
  $("backend").textContent = status.backend;
  const broadcast = $("broadcast");
  broadcast.textContent = status.broadcastState;
  broadcast.dataset.state = status.broadcastState;
  for (const flag of ["shield", "paused", "rewardConnected", "clipReplay"]) setFlag(flag, status[flag]);
  fillPads("transformations", status.transformations ?? [], (label) => "Transformation " + label);
  fillPads("sounds", status.sounds ?? [], (label) => "Sound pad " + label);
}

async function refresh() {
  const button = $("refresh");
  button.disabled = true;
  const outcome = await send({ mode: selectedMode(), op: "status" });
  button.disabled = false;
  showStatus(outcome);
  showOutcome("Status (" + selectedMode() + ")", outcome);
  return outcome;
}

async function runAction(id, what, button) {
  if (button) button.setAttribute("aria-busy", "true");
  const outcome = await send({ mode: selectedMode(), op: "action", id });
  if (button) button.removeAttribute("aria-busy");
  showOutcome(what, outcome);
  return outcome;
}

document.addEventListener("DOMContentLoaded", () => {
  $("refresh").addEventListener("click", refresh);
  $("mode").addEventListener("change", refresh);
  for (const button of $("fixed-actions").querySelectorAll("button[data-action]")) {
    button.addEventListener("click", () => runAction(button.dataset.action, button.textContent, button));
  }
  refresh();
});

// For tests and for experimenting from the developer console:
//   await panel.send({mode: "public", op: "status"})
window.panel = Object.freeze({ hostName: HOST_NAME, send, refresh, runAction });
