#include "shell/bridge_script.hpp"

namespace qm::shell {

// window.__QM_IPC__:
//   invoke(cmd, payload = {}) -> Promise: payload a JSON value, a JsonText sent as its text, or an ArrayBuffer /
//     typed array sent as raw bytes; resolves with the reply, rejects with the error text.
//   listen(event, handler) -> Promise<id>; handler receives {event, id, payload}.
//   unlisten(event, id) -> Promise: drops the local handler first, then the shell's listener.
//   JsonText(text): JSON text as written. A reply or payload that holds an integer of 16 digits or more arrives
//     as a JsonText, for the page to read with every digit kept.
//   __deliver(answers, events): called by the shell with one batch: answers [[id, ok, value], ...] settle their
//     calls first, then every event [[event, payload], ...] goes to its listeners on its own, in order; an entry
//     with one element more ([id, ok, text, 1], [event, text, 1]) carries its value as JSON text.
// Drag regions: data-qm-drag-region="deep" (element and descendants), "" or "true" (the element itself),
// "false" (never). A left press arms a drag that starts on the first move with the button held; a double press
// toggles maximize.
std::string_view bridge_script() {
    return R"JS((function () {
  'use strict';
  if (window.__QM_IPC__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qm;
  var nextCallId = 1;
  var nextListenerId = 1;
  var pending = new Map();
  var listeners = new Map();

  function JsonText(text) {
    if (!(this instanceof JsonText)) return new JsonText(text);
    this.text = String(text);
    Object.freeze(this);
  }
  Object.freeze(JsonText.prototype);

  function errorText(error) {
    if (typeof error === 'string') return error;
    return String(error && error.message ? error.message : error);
  }

  function toBytes(payload) {
    if (payload instanceof ArrayBuffer) return Array.from(new Uint8Array(payload));
    if (ArrayBuffer.isView(payload)) {
      return Array.from(new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength));
    }
    return null;
  }

  function invoke(cmd, payload) {
    return new Promise(function (resolve, reject) {
      var id = nextCallId++;
      var message = { id: id, cmd: String(cmd) };
      var bytes = toBytes(payload);
      if (bytes !== null) message.bytes = bytes;
      else if (!(payload instanceof JsonText)) message.payload = payload === undefined ? {} : payload;
      var text;
      try {
        text = JSON.stringify(message);
        if (payload instanceof JsonText) text = text.slice(0, -1) + ',"payload":' + payload.text + '}';
        if (!channel) throw new Error('the shell bridge is not available');
      } catch (error) {
        reject(errorText(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(text);
      } catch (error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  function settle(id, ok, value) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function emit(event, payload) {
    Array.from(listeners.entries()).forEach(function (entry) {
      var id = entry[0];
      var listener = entry[1];
      if (listener.event !== event || !listeners.has(id)) return;
      try {
        listener.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  function deliver(answers, events) {
    for (var i = 0; i < answers.length; i += 1) {
      var answer = answers[i];
      settle(answer[0], answer[1], answer.length > 3 ? new JsonText(answer[2]) : answer[2]);
    }
    for (var j = 0; j < events.length; j += 1) {
      var event = events[j];
      emit(event[0], event.length > 2 ? new JsonText(event[1]) : event[1]);
    }
  }

  function listen(event, handler) {
    var id = nextListenerId++;
    listeners.set(id, { event: event, handler: handler });
    return invoke('plugin:event|listen', { event: event, handler: id }).then(
      function () { return id; },
      function (error) { listeners.delete(id); throw error; });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  var clickableTags = { BUTTON: 1, A: 1, INPUT: 1, SELECT: 1, TEXTAREA: 1, LABEL: 1, SUMMARY: 1 };
  var clickableRoles = { button: 1, link: 1, menuitem: 1, tab: 1, checkbox: 1, radio: 1, 'switch': 1, option: 1 };

  function isClickable(element) {
    if (clickableTags[element.tagName]) return true;
    if (element.isContentEditable) return true;
    var tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex.trim() !== '-1') return true;
    var role = element.getAttribute('role');
    return role !== null && clickableRoles[role.trim().toLowerCase()] === 1;
  }

  function pressDrags(target) {
    for (var element = target; element && element.nodeType === 1; element = element.parentElement) {
      var marker = element.getAttribute('data-qm-drag-region');
      if (marker !== null) {
        if (marker === 'deep') return true;
        if (marker === '' || marker === 'true') return element === target;
        return false;
      }
      if (isClickable(element)) return false;
    }
    return false;
  }

  var armed = false;
  window.addEventListener('mousedown', function (event) {
    armed = false;
    if (event.button !== 0 || !pressDrags(event.target)) return;
    if (event.detail === 2) {
      invoke('plugin:window|internal_toggle_maximize').catch(function () {});
      return;
    }
    armed = true;
  }, true);
  window.addEventListener('mousemove', function (event) {
    if (!armed) return;
    armed = false;
    if ((event.buttons & 1) !== 1) return;
    invoke('plugin:window|start_dragging').catch(function () {});
  }, true);
  window.addEventListener('mouseup', function () { armed = false; }, true);
  window.addEventListener('blur', function () { armed = false; }, true);

  Object.defineProperty(window, '__QM_IPC__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      JsonText: JsonText,
      __deliver: deliver
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
}

}  // namespace qm::shell
