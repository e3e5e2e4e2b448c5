/*
 * Supplies the live map page's stylesheet and browser script as fixed strings, together with the
 * server-side handling of an optional tile server. validTileUrl accepts a tile URL template only
 * if its scheme, length, host and characters pass a whitelist. tileOrigin cuts such a template
 * down to its scheme and host. platformPagePolicy puts that origin into the page's
 * Content-Security-Policy as the only image source besides the page's own. The script takes its
 * tile template and data URL from attributes on body and polls that URL for JSON.
 */
#include "pages/MapAssets.h"

#include <cctype>
#include <string_view>

namespace autopool {

namespace {
// Stylesheet for the live map page: a header above a flexible map and a 300 px side panel, the
// status colours shared by legend dots, table rows and map labels, and the look of the label and
// parking-lot markers.
const char *const kMapCss = R"CSS(
html,body{height:100%;margin:0}
body{font-family:'WenQuanYi Micro Hei','Microsoft YaHei',sans-serif;color:#222;background:#f5f7fa;
display:flex;flex-direction:column}
header{display:flex;align-items:baseline;gap:16px;padding:10px 16px 6px}
h1{font-size:20px;margin:0}h2{font-size:15px;margin:14px 0 6px}
main{flex:1;display:flex;min-height:0;padding:0 16px 16px;gap:14px}
#map{flex:1;min-height:360px;border:1px solid #ccd;border-radius:6px;background:#eef3e8}
aside{width:300px;overflow:auto;background:#fff;border:1px solid #dde3ea;border-radius:6px;padding:0 12px 12px}
ul{list-style:none;margin:0;padding:0}li{padding:3px 0;font-size:13px}
li.alarm{color:#b71c1c;border-bottom:1px solid #f3d6d6;padding:5px 0}
#alarm-count{display:inline-block;min-width:18px;padding:0 5px;border-radius:9px;background:#c62828;color:#fff;
font-size:12px;text-align:center}
table{border-collapse:collapse;width:100%}
td,th{border-bottom:1px solid #e3e8ee;padding:3px 4px;text-align:left;font-size:13px}
tr.alarm td{color:#b71c1c;font-weight:bold}tr.offline td{color:#888}
.note{color:#666;font-size:12px}.note.error{color:#b71c1c}
.legend{font-size:12px;color:#555}
.dot{display:inline-block;width:10px;height:10px;border-radius:5px;margin:0 3px 0 8px;vertical-align:middle}
.dot.moving{background:#2e7d32}.dot.parked{background:#1565c0}.dot.offline{background:#9e9e9e}
.dot.alarm{background:#d32f2f}
.map-label{white-space:nowrap;font-size:12px;line-height:16px;padding:0 4px;border-radius:3px;
background:rgba(255,255,255,.88);border:1px solid #c5ccd6;color:#222;pointer-events:none}
.map-label.alarm{border-color:#d32f2f;color:#b71c1c;font-weight:bold}
.map-label.lot{color:#283593}.map-label.fence{color:#8d6e00;background:rgba(255,253,231,.9)}
.lot-icon{width:16px;height:16px;margin:-8px 0 0 -8px;border-radius:3px;background:#5c6bc0;color:#fff;
font:bold 11px/16px sans-serif;text-align:center}
)CSS";

// Builds the layers once and then only moves and recolours them, so the
// page does not blink when it refreshes. Text goes in as text, never markup.
const char *const kMapJs = R"JS(
(function () {
  'use strict';
  var body = document.body;
  var tiles = body.getAttribute('data-tiles');
  var source = body.getAttribute('data-source') + window.location.search;
  var colours = { moving: '#2e7d32', parked: '#1565c0', offline: '#9e9e9e', alarm: '#d32f2f' };
  var map = L.map('map', { attributionControl: false, zoomSnap: 0.5 });
  map.setView([39.9, 116.4], 11);
  if (tiles) {
    L.tileLayer(tiles, { maxZoom: 19 }).addTo(map);
  } else {
    var Grid = L.GridLayer.extend({
      createTile: function () {
        var size = this.getTileSize();
        var c = document.createElement('canvas');
        c.width = size.x; c.height = size.y;
        var g = c.getContext('2d');
        g.fillStyle = '#eef3e8'; g.fillRect(0, 0, size.x, size.y);
        g.strokeStyle = '#dde5d6'; g.lineWidth = 1; g.beginPath();
        g.moveTo(size.x / 2 + 0.5, 0); g.lineTo(size.x / 2 + 0.5, size.y);
        g.moveTo(0, size.y / 2 + 0.5); g.lineTo(size.x, size.y / 2 + 0.5); g.stroke();
        g.strokeStyle = '#c8d3bf'; g.beginPath();
        g.moveTo(0.5, 0); g.lineTo(0.5, size.y); g.moveTo(0, 0.5); g.lineTo(size.x, 0.5); g.stroke();
        return c;
      }
    });
    new Grid().addTo(map);
  }

  // Vehicles above the parking-lot icons they may stand on, labels above both.
  map.createPane('vehicles').style.zIndex = 640;
  map.createPane('labels').style.zIndex = 660;
  var fenceLayers = {}, lotLayers = {}, vehicleLayers = {}, labels = [];
  var fitted = false, lastAlarms = '', lastVehicles = '', lastPlaces = '';

  function label(latlng, text, cls, priority, offsetY) {
    var m = L.marker(latlng, { icon: L.divIcon({ className: 'map-label', iconSize: null, html: '' }), pane: 'labels',
                               interactive: false, keyboard: false }).addTo(map);
    var entry = { marker: m, cls: cls, priority: priority, offsetY: offsetY || 0 };
    setLabel(entry, text, cls);
    labels.push(entry);
    return entry;
  }
  function setLabel(entry, text, cls) {
    var el = entry.marker.getElement();
    if (el.textContent !== text) el.textContent = text;
    el.className = 'leaflet-marker-icon leaflet-zoom-animated map-label ' + cls;
  }

  // Greedy placement: each label, most important first, takes the first of a
  // few spots around its point that no placed label covers.
  function placeLabels() {
    var placed = [];
    var order = labels.slice().sort(function (a, b) { return a.priority - b.priority; });
    order.forEach(function (entry) {
      var el = entry.marker.getElement();
      if (!el) return;
      var w = el.offsetWidth, h = el.offsetHeight;
      var spots = [[10, -h / 2], [-w - 10, -h / 2], [-w / 2, 10], [-w / 2, -h - 10],
                   [10, -h - 8], [10, 8], [-w - 10, -h - 8], [-w - 10, 8]];
      for (var k = 2; k <= 6; ++k) { spots.push([10, -h / 2 + k * h]); spots.push([10, -h / 2 - k * h]); }
      var choice = spots[0];
      for (var i = 0; i < spots.length; ++i) {
        var box = { x: spots[i][0], y: spots[i][1] + entry.offsetY, w: w, h: h };
        var p = map.latLngToLayerPoint(entry.marker.getLatLng());
        box.x += p.x; box.y += p.y;
        var free = placed.every(function (o) {
          return box.x + box.w <= o.x || o.x + o.w <= box.x || box.y + box.h <= o.y || o.y + o.h <= box.y;
        });
        if (free) { choice = spots[i]; placed.push(box); break; }
      }
      el.style.marginLeft = choice[0] + 'px';
      el.style.marginTop = (choice[1] + entry.offsetY) + 'px';
    });
  }
  map.on('zoomend', placeLabels);

  function dropLabel(entry) {
    map.removeLayer(entry.marker);
    labels.splice(labels.indexOf(entry), 1);
  }
  // Layers of what the data no longer holds (removed, renamed) go.
  function dropUnseen(layers, seen, parts) {
    Object.keys(layers).forEach(function (key) {
      if (seen[key]) return;
      parts.forEach(function (part) { if (layers[key][part]) map.removeLayer(layers[key][part]); });
      dropLabel(layers[key].label);
      delete layers[key];
    });
  }

  function update(data) {
    var bounds = L.latLngBounds([]);
    var seen = {};
    data.fences.forEach(function (f) {
      seen[f.name] = true;
      var layer = fenceLayers[f.name];
      if (!layer) {
        var circle = L.circle([f.lat, f.lon], { radius: f.radius, color: '#f9a825', weight: 2, dashArray: '6 4',
                                               fillColor: '#fff59d', fillOpacity: 0.25, interactive: false }).addTo(map);
        var top = L.latLng(f.lat + f.radius / 111320, f.lon);
        layer = fenceLayers[f.name] = { circle: circle, label: label(top, f.name, 'fence', 3, 0) };
      }
      layer.circle.setLatLng([f.lat, f.lon]); layer.circle.setRadius(f.radius);
      layer.label.marker.setLatLng([f.lat + f.radius / 111320, f.lon]);
      bounds.extend(L.latLng(f.lat + f.radius / 111320, f.lon - f.radius / 85000));
      bounds.extend(L.latLng(f.lat - f.radius / 111320, f.lon + f.radius / 85000));
    });
    dropUnseen(fenceLayers, seen, ['circle']);
    seen = {};
    data.lots.forEach(function (l) {
      seen[l.title] = true;
      var layer = lotLayers[l.title];
      if (!layer) {
        layer = lotLayers[l.title] = {
          area: L.circle([l.lat, l.lon], { radius: l.radius || 0, color: '#5c6bc0', weight: 1, fillOpacity: 0.08,
                                          interactive: false }).addTo(map),
          marker: L.marker([l.lat, l.lon], { icon: L.divIcon({ className: 'lot-icon', iconSize: null, html: 'P' }),
                                             keyboard: false, interactive: false }).addTo(map),
          label: label([l.lat, l.lon], l.title, 'lot', 2, 0)
        };
      }
      layer.area.setLatLng([l.lat, l.lon]); layer.area.setRadius(l.radius || 0);
      layer.marker.setLatLng([l.lat, l.lon]);
      layer.label.marker.setLatLng([l.lat, l.lon]);
      bounds.extend([l.lat, l.lon]);
    });
    dropUnseen(lotLayers, seen, ['area', 'marker']);
    seen = {};
    data.vehicles.forEach(function (v) {
      if (v.lat === undefined) return;
      seen[v.plate] = true;
      var colour = v.alarm ? colours.alarm : colours[v.state];
      var layer = vehicleLayers[v.plate];
      if (!layer) {
        layer = vehicleLayers[v.plate] = {
          dot: L.circleMarker([v.lat, v.lon], { radius: 8, color: '#fff', weight: 2, fillOpacity: 1, pane: 'vehicles' }).addTo(map),
          label: label([v.lat, v.lon], v.plate, '', v.alarm ? 0 : 1, 0)
        };
      }
      layer.dot.setLatLng([v.lat, v.lon]);
      layer.dot.setStyle({ fillColor: colour });
      layer.label.marker.setLatLng([v.lat, v.lon]);
      layer.label.priority = v.alarm ? 0 : 1;
      setLabel(layer.label, v.alarm ? v.plate + ' ' + v.alarm : v.plate, v.alarm ? 'alarm' : '');
      bounds.extend([v.lat, v.lon]);
    });
    dropUnseen(vehicleLayers, seen, ['dot']);
    if (!fitted && bounds.isValid()) { map.fitBounds(bounds, { padding: [30, 30] }); fitted = true; }
    placeLabels();

    var alarmsText = JSON.stringify(data.alarms);
    if (alarmsText !== lastAlarms) {
      lastAlarms = alarmsText;
      var list = document.createDocumentFragment();
      data.alarms.forEach(function (a) {
        var li = document.createElement('li'); li.className = 'alarm';
        var b = document.createElement('b'); b.textContent = a.plate;
        li.appendChild(b); li.appendChild(document.createTextNode(' ' + a.reason));
        li.appendChild(document.createElement('br'));
        var note = document.createElement('span'); note.className = 'note';
        note.textContent = a.rule + ' · 自 ' + a.since; li.appendChild(note);
        list.appendChild(li);
      });
      var ul = document.getElementById('alarms');
      ul.replaceChildren(list);
      document.getElementById('alarm-count').textContent = String(data.alarms.length);
    }
    var vehiclesText = JSON.stringify(data.vehicles.map(function (v) { return [v.plate, v.stateText, v.rule, v.alarm, v.state]; }));
    if (vehiclesText !== lastVehicles) {
      lastVehicles = vehiclesText;
      var rows = document.createDocumentFragment();
      data.vehicles.forEach(function (v) {
        var tr = document.createElement('tr'); tr.className = v.alarm ? 'alarm' : v.state;
        [v.plate, v.stateText, v.rule || '未绑定规则'].forEach(function (t) {
          var td = document.createElement('td'); td.textContent = t; tr.appendChild(td);
        });
        rows.appendChild(tr);
      });
      document.querySelector('#vehicles tbody').replaceChildren(rows);
    }
    var placesText = JSON.stringify([data.fences.map(function (f) { return f.name; }),
                                     data.lots.map(function (l) { return l.title; })]);
    if (placesText !== lastPlaces) {
      lastPlaces = placesText;
      [['fences', data.fences, 'name'], ['lots', data.lots, 'title']].forEach(function (list) {
        var items = document.createDocumentFragment();
        list[1].forEach(function (p) { var li = document.createElement('li'); li.textContent = p[list[2]]; items.appendChild(li); });
        document.getElementById(list[0]).replaceChildren(items);
      });
    }
    var updated = document.getElementById('updated');
    updated.textContent = '更新于 ' + data.updated; updated.className = 'note';
  }

  function refresh() {
    fetch(source, { cache: 'no-store', credentials: 'same-origin' })
      .then(function (r) { if (!r.ok) throw new Error(String(r.status)); return r.json(); })
      .then(update)
      .catch(function () {
        var updated = document.getElementById('updated');
        updated.textContent = '与服务器的连接中断，正在重试…'; updated.className = 'note error';
      })
      .then(function () { window.setTimeout(refresh, 3000); });
  }
  refresh();
})();
)JS";

} // namespace

// The returned script reads data-tiles and data-source from body, appends the page's query string
// to the source and fetches it without caching. After each attempt, successful or not, it
// schedules the next one 3 seconds later, so only one request is in flight at a time. A non-OK
// status or a network error only turns the update note into an error message, and the map keeps
// its last state. Without a tile template it draws a plain canvas grid instead of fetched tiles.
const char *mapScript()
{
    // On each reply the script keeps one set of layers per fence name, lot title and vehicle
    // plate. It creates a set the first time a key appears, moves it on later replies, and removes
    // any set whose key is absent from the reply. Vehicles without lat are left off the map but
    // stay in the table. Labels are placed in priority order (alarm vehicles 0, other vehicles 1,
    // lots 2, fences 3), each taking the first of 18 offsets whose box overlaps no placed label,
    // or else the first offset. The view is fitted to the data only once, and the side lists are
    // rebuilt only when their JSON text changes.
    return kMapJs;
}

// The status colours here match the script's colours table, so legend dots and map dots agree.
const char *mapStyle()
{
    return kMapCss;
}

// Accepts only http or https templates of at most 512 characters that contain {z} and have a
// non-empty host followed by a slash. The host may hold only letters, digits and -.:{}, and the
// rest of the template only letters, digits and -._~:/?&=%{}. Semicolons, quotes, commas and
// spaces are therefore rejected everywhere, so the origin that tileOrigin takes from the template
// cannot add a directive to the policy.
bool validTileUrl(const std::string &url)
{
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
        return false;
    if (url.size() > 512 || url.find("{z}") == std::string::npos)
        return false;
    // The prefix check above guarantees that :// is present at index 4 or 5, so adding 3 lands on
    // the first host character.
    std::size_t hostStart = url.find("://") + 3;
    std::size_t hostEnd = url.find('/', hostStart);
    if (hostEnd == std::string::npos || hostEnd == hostStart)
        return false;
    // Each character is first checked against the general set; inside the host the narrower set
    // replaces that check rather than adding to it.
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        bool ok = std::isalnum(static_cast<unsigned char>(c)) ||
            std::string_view("-._~:/?&=%{}").find(c) != std::string_view::npos;
        // In the host only names, ports and the {s} placeholder.
        if (i >= hostStart && i < hostEnd)
            ok = std::isalnum(static_cast<unsigned char>(c)) ||
                std::string_view("-.:{}").find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

// Builds a Content-Security-Policy value that allows scripts, styles, fetches and images only from
// the page's own origin, plus images from the tile server's origin when a template is configured.
// Everything else, including base URLs and form submission, is denied, and inline script and style
// are not allowed under these directives.
std::string platformPagePolicy(const MapSettings &settings)
{
    std::string img = "'self'";
    if (!settings.tileUrl.empty())
        img += " " + tileOrigin(settings.tileUrl);
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src " + img +
        "; connect-src 'self'; base-uri 'none'; form-action 'none'";
}

std::string tileOrigin(const std::string &url)
{
    std::size_t hostStart = url.find("://") + 3;
    std::string origin = url.substr(0, url.find('/', hostStart));
    std::size_t s = origin.find("{s}");
    if (s != std::string::npos)
        origin.replace(s, 3, 1, '*');
    return origin;
}

} // namespace autopool
