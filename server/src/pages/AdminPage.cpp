/*
 * Builds the organisation administration page and its sign-in page as HTML strings, and supplies
 * the stylesheet and script both pages load from fixed paths. The HTML holds only empty containers
 * and three values the script reads: the request base in the body's data-requests, the tile URL in
 * data-tiles and the form token in a meta tag. The script builds the tabs, forms, lists and map
 * itself. It talks to the server only by POSTs under that base, each carrying the token in an
 * X-Form-Token header. On the sign-in page the same script handles only the login form.
 */
#include "pages/AdminPage.h"

#include "pages/Html.h"

namespace autopool {

namespace {
// The shared document head. extra is inserted verbatim before the two stylesheets, so any value in
// it must already be escaped; the sign-in page passes nothing, and the admin page passes the
// form-token meta tag.
std::string head(const std::string &extra)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<title>平台管理</title>" +
        extra +
        "<link rel=\"stylesheet\" href=\"/leaflet/leaflet.css\">"
        "<link rel=\"stylesheet\" href=\"/admin/admin.css\"></head>";
}

// Layout and colours for both pages. The script relies on several of these classes: retired for
// rows of retired items, place-label and handle for the map's name tags and drag handles, ok and
// error on the status line, and the bulk and preview boxes of CSV import. main.sign-in styles the
// sign-in page.
const char *const kAdminCss = R"CSS(
html,body{margin:0;min-height:100%}
body{font-family:'WenQuanYi Micro Hei','Microsoft YaHei',sans-serif;color:#222;background:#f5f7fa;font-size:14px}
header{display:flex;align-items:baseline;gap:16px;padding:10px 16px 6px}
h1{font-size:20px;margin:0}h2{font-size:15px;margin:0 0 8px}
.note{color:#666;font-size:12px}
nav{display:flex;gap:4px;padding:0 16px;border-bottom:1px solid #cfd8e3}
nav button{border:1px solid #cfd8e3;border-bottom:none;background:#e8edf3;padding:6px 16px;border-radius:6px 6px 0 0;
cursor:pointer;font:inherit}
nav button.active{background:#fff;font-weight:bold}
#status{min-height:20px;margin:8px 16px;white-space:pre-wrap;overflow-wrap:anywhere}
#status.ok{color:#1b5e20}#status.error{color:#b71c1c}
main{padding:0 16px 16px}
section{display:flex;flex-wrap:wrap;gap:14px;align-items:flex-start}
section[hidden]{display:none}
form.editor,.bulk{background:#fff;border:1px solid #dde3ea;border-radius:6px;padding:12px;width:300px}
form.editor label{display:flex;align-items:center;gap:8px;margin:6px 0}
form.editor label span{width:80px;flex:none;color:#444}
form.editor input:not([type=checkbox]),form.editor select{flex:1;min-width:0;font:inherit;padding:3px 4px}
form.editor .buttons{display:flex;gap:8px;margin-top:10px}
form.editor .hint{color:#666;font-size:12px;margin:8px 0 0}
button{font:inherit;padding:3px 12px;cursor:pointer}
.map-holder{flex:1 1 480px;min-width:320px}
#map{height:520px;border:1px solid #ccd;border-radius:6px;background:#eef3e8}
.list-box{flex:1 1 100%;overflow:auto}
table.list,table.preview{border-collapse:collapse;background:#fff}
table.list td,table.list th,table.preview td,table.preview th{border:1px solid #dde3ea;padding:4px 8px;text-align:left;
vertical-align:top;max-width:320px;overflow-wrap:anywhere}
th{background:#eef2f7}
tr.retired td{color:#999}
td.actions{white-space:nowrap}td.actions button{margin-right:4px}
.bulk p{margin:6px 0}.bulk .export{display:inline-block;margin-bottom:8px}
.preview{margin-top:10px}.preview .summary.error,.preview .problem{color:#b71c1c}
.preview .buttons{display:flex;gap:8px;margin-top:8px}
.preview-box{flex:1 1 100%;overflow:auto}
.place-label{white-space:nowrap;font-size:12px;line-height:16px;padding:0 4px;border-radius:3px;
background:rgba(255,255,255,.88);border:1px solid #c5ccd6;color:#222;pointer-events:none;margin:-8px 0 0 10px}
.place-label.fence{color:#8d6e00}.place-label.lot{color:#283593}
.handle{width:12px;height:12px;margin:-8px 0 0 -8px;border-radius:8px;background:#fff;border:2px solid #e65100;cursor:move}
.handle.edge{border-color:#1565c0}
main.sign-in{max-width:360px;margin:60px auto;background:#fff;border:1px solid #dde3ea;border-radius:6px;padding:20px}
main.sign-in label{display:flex;gap:8px;align-items:center;margin:10px 0}
main.sign-in label span{width:60px}main.sign-in input{flex:1;font:inherit;padding:3px 4px}
main.sign-in #status{margin:8px 0}
)CSS";

// Builds the lists and forms from one table of what each list holds, and
// writes every text from the server with textContent, never as markup.
const char *const kAdminJs = R"JS(
(function () {
  'use strict';
  var body = document.body;
  var base = body.getAttribute('data-requests');
  var status = document.getElementById('status');
  var tokenMeta = document.querySelector('meta[name="form-token"]');
  var token = tokenMeta ? tokenMeta.getAttribute('content') : '';

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function button(text, cls, onClick) {
    var b = el('button', cls, text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }
  function setStatus(text, ok) {
    status.textContent = text;
    status.className = ok ? 'ok' : 'error';
  }
  function post(path, content, type) {
    return fetch(base + path, { method: 'POST', credentials: 'same-origin', cache: 'no-store',
                                headers: { 'Content-Type': type, 'X-Form-Token': token }, body: content })
      .then(function (r) {
        return r.json().catch(function () {
          return { backState: false, result: '服务器的回复无法读取（' + r.status + '）' };
        });
      }, function () { return { backState: false, result: '无法连接服务器，请稍后再试' }; });
  }
  function call(op, payload) { return post('api/' + op, JSON.stringify(payload || {}), 'application/json'); }

  var signIn = document.getElementById('sign-in');
  if (signIn) {
    signIn.addEventListener('submit', function (e) {
      e.preventDefault();
      post('login', JSON.stringify({ name: signIn.elements.name.value, passWord: signIn.elements.password.value }),
           'application/json').then(function (r) {
        if (r.backState) window.location.replace(window.location.pathname);
        else setStatus(r.result, false);
      });
    });
    return;
  }
  // The address held the platform password: it leaves the address bar and the history.
  if (window.location.search) window.history.replaceState(null, '', window.location.pathname);

  function yes(v) { return v ? '是' : '否'; }
  var LISTS = [
    { key: 'vehicles', title: '车辆', csv: true, nameOf: function (v) { return v.plate; },
      fields: [
        { name: 'plate', label: '车牌号', type: 'text', max: 20 },
        { name: 'carType', label: '车型', type: 'carType' },
        { name: 'seats', label: '座位数', type: 'int', min: 0, max: 99 },
        { name: 'purchaseDate', label: '购车日期', type: 'date' },
        { name: 'insuranceUntil', label: '强制险到期', type: 'date' },
        { name: 'inService', label: '状态', type: 'choice', choices: [[true, '在用'], [false, '停用']] },
        { name: 'inPool', label: '可调度', type: 'check' },
        { name: 'device', label: '定位设备号', type: 'text', max: 64 }],
      state: function (v) { return v.retired ? '已报废' : v.inService ? '在用' : '停用'; } },
    { key: 'drivers', title: '司机', csv: true,
      fields: [
        { name: 'name', label: '姓名', type: 'text', max: 20 },
        { name: 'phone', label: '电话', type: 'text', max: 30 },
        { name: 'licence', label: '准驾车型', type: 'text', max: 10 },
        { name: 'active', label: '在岗', type: 'check' }],
      state: function (d) { return d.retired ? '已停用' : '在用'; } },
    { key: 'carTypes', title: '车型', fields: [{ name: 'name', label: '名称', type: 'text', max: 32 }],
      state: function (n) { return n.retired ? '已停用' : '在用'; } },
    { key: 'destinations', title: '目的地', fields: [{ name: 'name', label: '名称', type: 'text', max: 40 }],
      state: function (n) { return n.retired ? '已停用' : '在用'; } },
    { key: 'fences', title: '行驶范围', place: 'fence', initialRadius: 1000,
      fields: [
        { name: 'name', label: '名称', type: 'text', max: 40 },
        { name: 'lat', label: '圆心纬度', type: 'number' },
        { name: 'lon', label: '圆心经度', type: 'number' },
        { name: 'radius', label: '半径（米）', type: 'number' }] },
    { key: 'parkingLots', title: '停车场', place: 'lot', initialRadius: 50,
      fields: [
        { name: 'name', label: '名称', type: 'text', max: 40 },
        { name: 'lat', label: '纬度', type: 'number' },
        { name: 'lon', label: '经度', type: 'number' },
        { name: 'radius', label: '半径（米）', type: 'number' }] }
  ];
  var data = {}, current = null;

  function cellText(f, item) {
    var v = item[f.name];
    if (f.type === 'check') return yes(v);
    if (f.type === 'int') return v ? String(v) : '';
    if (f.type === 'number') return f.name === 'radius' ? String(Math.round(v)) : Number(v).toFixed(6);
    if (f.type === 'choice') return f.choices.filter(function (c) { return c[0] === v; }).map(function (c) { return c[1]; })[0] || '';
    return v === undefined || v === null ? '' : String(v);
  }
  function nameOf(l, item) { return l.nameOf ? l.nameOf(item) : item.name; }

  function fillCarTypes(select, chosen) {
    var names = (data.carTypes || []).filter(function (t) { return !t.retired || t.name === chosen; })
      .map(function (t) { return t.name; });
    var options = document.createDocumentFragment();
    var none = el('option', '', '（未指定）');
    none.value = '';
    options.appendChild(none);
    names.forEach(function (n) { var o = el('option', '', n); o.value = n; options.appendChild(o); });
    select.replaceChildren(options);
    select.value = chosen || '';
  }

  function editItem(l, item) {
    l.editing = item ? item.id : 0;
    l.heading.textContent = item ? '修改' + l.title + '“' + nameOf(l, item) + '”' : '添加' + l.title;
    l.fields.forEach(function (f) {
      var input = l.inputs[f.name], v = item ? item[f.name] : undefined;
      if (f.type === 'carType') fillCarTypes(input, item ? item.carType : '');
      else if (f.type === 'check') input.checked = item ? !!v : true;
      else if (f.type === 'choice') input.value = String(item ? v : f.choices[0][0]);
      else if (f.type === 'int') input.value = v ? String(v) : '';
      else if (f.name === 'radius') input.value = String(item ? Math.round(v) : l.initialRadius);
      else if (f.type === 'number') input.value = item ? Number(v).toFixed(6) : '';
      else input.value = v === undefined || v === null ? '' : String(v);
    });
    if (l.place) { editorFromInputs(); drawPlaces(); }
  }

  function readForm(l) {
    var item = { id: l.editing || 0 };
    l.fields.forEach(function (f) {
      var input = l.inputs[f.name], text = input.value.trim();
      if (f.type === 'check') item[f.name] = input.checked;
      else if (f.type === 'choice') item[f.name] = input.value === 'true';
      else if (f.type === 'int') {
        var n = text === '' ? 0 : Number(text);
        if (!Number.isInteger(n) || n < f.min || n > f.max)
          throw new Error(f.label + '应为 ' + f.min + ' 到 ' + f.max + ' 的整数');
        item[f.name] = n;
      } else if (f.type === 'number') {
        var x = Number(text);
        if (text === '' || !isFinite(x)) throw new Error(f.label + '应为数字');
        item[f.name] = x;
      } else item[f.name] = input.value;
    });
    return item;
  }

  function save(l) {
    var item;
    try { item = readForm(l); } catch (problem) { setStatus(problem.message, false); return; }
    call('save', { list: l.key, item: item }).then(function (r) {
      if (!r.backState) { setStatus(r.result, false); return; }
      setStatus(l.title + '“' + nameOf(l, item).trim() + '”' + r.result, true);
      editItem(l, null);
      reload();
    });
  }
  function removeItem(l, item) {
    if (!window.confirm('删除' + l.title + '“' + nameOf(l, item) + '”？')) return;
    call('remove', { list: l.key, id: item.id }).then(function (r) {
      setStatus(r.result, r.backState);
      if (r.backState) {
        if (l.editing === item.id) editItem(l, null);
        reload();
      }
    });
  }
  function restoreItem(l, item) {
    call('restore', { list: l.key, id: item.id }).then(function (r) {
      setStatus(r.backState ? l.title + '“' + nameOf(l, item) + '”' + r.result : r.result, r.backState);
      if (r.backState) reload();
    });
  }

  function render(l) {
    var rows = document.createDocumentFragment();
    (data[l.key] || []).forEach(function (item) {
      var tr = el('tr', item.retired ? 'retired' : '');
      tr.setAttribute('data-id', String(item.id));
      l.fields.forEach(function (f) {
        if (f.name !== 'inService') tr.appendChild(el('td', '', cellText(f, item)));
      });
      if (l.state) tr.appendChild(el('td', 'state', l.state(item)));
      var actions = el('td', 'actions');
      if (item.retired) actions.appendChild(button('恢复', 'restore', function () { restoreItem(l, item); }));
      else {
        actions.appendChild(button('修改', 'edit', function () { editItem(l, item); }));
        actions.appendChild(button('删除', 'remove', function () { removeItem(l, item); }));
      }
      tr.appendChild(actions);
      rows.appendChild(tr);
    });
    l.tbody.replaceChildren(rows);
    l.count.textContent = '共 ' + (data[l.key] || []).length + ' 项';
  }

  function reload() {
    return call('load').then(function (r) {
      if (!r.backState) { setStatus(r.result, false); return; }
      data = r.result;
      LISTS.forEach(render);
      var vehicles = LISTS[0], editing = (data.vehicles || []).filter(function (v) { return v.id === vehicles.editing; })[0];
      fillCarTypes(vehicles.inputs.carType, vehicles.inputs.carType.value || (editing ? editing.carType : ''));
      drawPlaces();
    });
  }

  // The map, shared by the fence and parking-lot lists, with the circle being edited.
  var map = null, placeLayers = [], editor = null, fitted = false;
  function ensureMap(holder) {
    if (!map) {
      var div = el('div');
      div.id = 'map';
      holder.appendChild(div);
      map = L.map(div, { attributionControl: false, zoomSnap: 0.5 });
      map.setView([39.9, 116.4], 11);
      var tiles = body.getAttribute('data-tiles');
      if (tiles) L.tileLayer(tiles, { maxZoom: 19 }).addTo(map);
      else new (L.GridLayer.extend({
        createTile: function () {
          var size = this.getTileSize(), c = document.createElement('canvas');
          c.width = size.x; c.height = size.y;
          var g = c.getContext('2d');
          g.fillStyle = '#eef3e8'; g.fillRect(0, 0, size.x, size.y);
          g.strokeStyle = '#c8d3bf'; g.beginPath();
          g.moveTo(0.5, 0); g.lineTo(0.5, size.y); g.moveTo(0, 0.5); g.lineTo(size.x, 0.5); g.stroke();
          return c;
        }
      }))().addTo(map);
      map.on('click', function (e) {
        if (!current || !current.place) return;
        var r = Number(current.inputs.radius.value);
        moveEditor(e.latlng, isFinite(r) && r > 0 ? r : current.initialRadius);
      });
    } else holder.appendChild(map.getContainer());
    map.invalidateSize();
  }
  function edgeOf(c, r) {
    return L.latLng(c.lat, c.lng + r / (111320 * Math.max(0.01, Math.cos(c.lat * Math.PI / 180))));
  }
  function handle(cls) {
    return L.marker([0, 0], { draggable: true, keyboard: false,
                              icon: L.divIcon({ className: 'handle ' + cls, iconSize: null, html: '' }) });
  }
  function writeInputs() {
    var c = editor.circle.getLatLng();
    current.inputs.lat.value = c.lat.toFixed(6);
    current.inputs.lon.value = c.lng.toFixed(6);
    current.inputs.radius.value = String(Math.round(editor.circle.getRadius()));
  }
  function moveEditor(centre, radius) {
    showEditor(centre, radius);
    writeInputs();
  }
  function showEditor(centre, radius) {
    if (!map || !current || !current.place) return;
    var fence = current.place === 'fence';
    if (!editor) {
      editor = { circle: L.circle(centre, { radius: radius, weight: 3 }).addTo(map),
                 centre: handle('centre').addTo(map), edge: handle('edge').addTo(map) };
      editor.centre.on('drag', function () {
        var c = editor.centre.getLatLng();
        editor.circle.setLatLng(c);
        editor.edge.setLatLng(edgeOf(c, editor.circle.getRadius()));
        writeInputs();
      });
      editor.edge.on('drag', function () {
        editor.circle.setRadius(Math.max(1, map.distance(editor.circle.getLatLng(), editor.edge.getLatLng())));
        writeInputs();
      });
      editor.edge.on('dragend', function () {
        editor.edge.setLatLng(edgeOf(editor.circle.getLatLng(), editor.circle.getRadius()));
      });
    }
    editor.circle.setStyle({ color: fence ? '#e65100' : '#1a237e', fillColor: fence ? '#ffcc80' : '#9fa8da', fillOpacity: 0.3 });
    editor.circle.setLatLng(centre);
    editor.circle.setRadius(radius);
    editor.centre.setLatLng(centre);
    editor.edge.setLatLng(edgeOf(centre, radius));
  }
  function clearEditor() {
    if (!editor) return;
    map.removeLayer(editor.circle); map.removeLayer(editor.centre); map.removeLayer(editor.edge);
    editor = null;
  }
  // Typed values move the circle once they make one.
  function editorFromInputs() {
    if (!current || !current.place) return;
    var lat = Number(current.inputs.lat.value), lon = Number(current.inputs.lon.value), r = Number(current.inputs.radius.value);
    var typed = current.inputs.lat.value.trim() !== '' && current.inputs.lon.value.trim() !== '';
    if (typed && isFinite(lat) && isFinite(lon) && isFinite(r) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180 && r > 0) {
      showEditor(L.latLng(lat, lon), r);
      if (map && !map.getBounds().contains(editor.circle.getLatLng())) map.panTo(editor.circle.getLatLng());
    } else clearEditor();
  }
  function drawPlaces() {
    if (!map) return;
    placeLayers.forEach(function (layer) { map.removeLayer(layer); });
    placeLayers = [];
    var bounds = L.latLngBounds([]);
    [['fences', 'fence'], ['parkingLots', 'lot']].forEach(function (kind) {
      (data[kind[0]] || []).forEach(function (p) {
        if (current && current.key === kind[0] && current.editing === p.id) return;
        var fence = kind[1] === 'fence';
        var circle = L.circle([p.lat, p.lon], { radius: p.radius, weight: 2, interactive: false, fillOpacity: 0.15,
                                                color: fence ? '#f9a825' : '#5c6bc0', dashArray: fence ? '6 4' : null }).addTo(map);
        // A fence's name on its edge, a lot's beside its point.
        var at = fence ? [p.lat + p.radius / 111320, p.lon] : [p.lat, p.lon];
        var tag = L.marker(at, { interactive: false, keyboard: false,
                                             icon: L.divIcon({ className: 'place-label ' + kind[1], iconSize: null, html: '' }) }).addTo(map);
        tag.getElement().textContent = p.name;
        placeLayers.push(circle, tag);
        bounds.extend(circle.getBounds());
      });
    });
    if (!fitted && bounds.isValid()) { map.fitBounds(bounds, { padding: [30, 30] }); fitted = true; }
  }

  function showPreview(l, box, file, r) {
    box.replaceChildren();
    box.hidden = false;
    if (!r.backState) { setStatus(r.result, false); box.hidden = true; return; }
    var p = r.result, bad = p.rows.filter(function (row) { return row.problems.length; }).length;
    var summary = el('p', p.error ? 'summary error' : 'summary');
    summary.textContent = p.error ? '无法导入：' + p.error
      : '共 ' + p.rows.length + ' 行' + (bad ? '，其中 ' + bad + ' 行有错误；请改正文件后重新选择，一行也不会保存' : '，没有错误，可以导入');
    box.appendChild(summary);
    if (p.rows.length) {
      var table = el('table', 'preview'), head = el('tr'), rows = el('tbody');
      ['行'].concat(p.header, ['导入后', '问题']).forEach(function (t) { head.appendChild(el('th', '', t)); });
      table.appendChild(el('thead')).appendChild(head);
      p.rows.forEach(function (row) {
        var tr = el('tr', row.problems.length ? 'has-problem' : '');
        tr.appendChild(el('td', '', String(row.line)));
        row.cells.forEach(function (c) { tr.appendChild(el('td', '', c)); });
        for (var k = row.cells.length; k < p.header.length; ++k) tr.appendChild(el('td'));
        tr.appendChild(el('td', '', row.adds ? '新增' : '修改'));
        tr.appendChild(el('td', 'problem', row.problems.join('；')));
        rows.appendChild(tr);
      });
      table.appendChild(rows);
      var scroll = el('div', 'preview-box');
      scroll.appendChild(table);
      box.appendChild(scroll);
    }
    var buttons = el('div', 'buttons');
    var commit = button('确认导入', 'commit', function () {
      commit.disabled = true;
      post('api/import?list=' + l.key + '&commit=1', l.pending, 'text/csv').then(function (r) {
        setStatus(r.result, r.backState);
        if (r.backState) { box.hidden = true; l.pending = null; file.value = ''; reload(); }
        else commit.disabled = false;
      });
    });
    commit.id = 'commit-' + l.key;
    commit.disabled = !p.clean;
    buttons.appendChild(commit);
    buttons.appendChild(button('取消', 'cancel', function () { box.hidden = true; l.pending = null; file.value = ''; }));
    box.appendChild(buttons);
  }
  function bulk(l, section) {
    var box = el('div', 'bulk');
    box.appendChild(el('h2', '', '批量导入和导出'));
    var link = el('a', 'export', '导出' + l.title + '（CSV）');
    link.href = base + 'export/' + l.key + '.csv';
    link.id = 'export-' + l.key;
    link.setAttribute('download', l.key + '.csv');
    box.appendChild(link);
    box.appendChild(el('p', 'note', '导入的文件用导出文件的列；编号留空的行新增，有编号的行修改该项。先预览，全部无误才保存。'));
    var file = el('input');
    file.type = 'file';
    file.accept = '.csv,text/csv';
    file.id = 'import-' + l.key;
    box.appendChild(file);
    var preview = el('div', 'preview');
    preview.id = 'preview-' + l.key;
    preview.hidden = true;
    file.addEventListener('change', function () {
      var f = file.files[0];
      if (!f) return;
      if (f.size > 1000000) { setStatus('文件过大（最多 1 MB）', false); file.value = ''; return; }
      f.arrayBuffer().then(function (bytes) {
        l.pending = bytes;
        return post('api/import?list=' + l.key + '&commit=0', bytes, 'text/csv');
      }).then(function (r) { showPreview(l, preview, file, r); });
    });
    section.appendChild(box);
    var wide = el('div', 'preview-box');
    wide.appendChild(preview);
    return wide;
  }

  function show(l) {
    current = l;
    LISTS.forEach(function (x) {
      x.section.hidden = x !== l;
      x.tab.className = x === l ? 'active' : '';
    });
    clearEditor();
    if (l.place) { ensureMap(l.holder); editorFromInputs(); drawPlaces(); }
  }

  var tabs = document.getElementById('tabs'), main = document.getElementById('lists');
  LISTS.forEach(function (l) {
    l.tab = button(l.title, '', function () { show(l); });
    l.tab.id = 'tab-' + l.key;
    tabs.appendChild(l.tab);
    var section = l.section = el('section');
    section.id = 'section-' + l.key;
    var form = el('form', 'editor');
    form.id = 'form-' + l.key;
    form.noValidate = true;
    form.setAttribute('autocomplete', 'off');
    l.heading = form.appendChild(el('h2', 'form-title'));
    l.inputs = {};
    l.fields.forEach(function (f) {
      var label = el('label');
      label.appendChild(el('span', '', f.label));
      var input;
      if (f.type === 'carType' || f.type === 'choice') {
        input = el('select');
        if (f.choices) f.choices.forEach(function (c) { var o = el('option', '', c[1]); o.value = String(c[0]); input.appendChild(o); });
      } else {
        input = el('input');
        input.type = { check: 'checkbox', date: 'date', int: 'number', number: 'text' }[f.type] || 'text';
        if (f.max && f.type === 'text') input.maxLength = f.max;
        if (f.type === 'number') input.inputMode = 'decimal';
      }
      input.id = l.key + '-' + f.name;
      input.name = f.name;
      if (l.place && f.type === 'number') input.addEventListener('input', editorFromInputs);
      label.appendChild(input);
      form.appendChild(label);
      l.inputs[f.name] = input;
    });
    var buttons = el('div', 'buttons'), saveButton = el('button', 'save', '保存');
    saveButton.type = 'submit';
    saveButton.id = 'save-' + l.key;
    buttons.appendChild(saveButton);
    var fresh = button('新建', 'new', function () { editItem(l, null); });
    fresh.id = 'new-' + l.key;
    buttons.appendChild(fresh);
    form.appendChild(buttons);
    if (l.place) form.appendChild(el('p', 'hint', '在地图上点击放下圆心；拖动圆心或圆边上的小圆点调整位置和半径，也可以直接填写。'));
    form.addEventListener('submit', function (e) { e.preventDefault(); save(l); });
    section.appendChild(form);
    if (l.place) { l.holder = el('div', 'map-holder'); section.appendChild(l.holder); }
    var wide = l.csv ? bulk(l, section) : null;
    var listBox = el('div', 'list-box');
    l.count = listBox.appendChild(el('p', 'note'));
    var table = el('table', 'list'), head = el('tr');
    table.id = 'list-' + l.key;
    l.fields.forEach(function (f) { if (f.name !== 'inService') head.appendChild(el('th', '', f.label)); });
    if (l.state) head.appendChild(el('th', '', '状态'));
    head.appendChild(el('th', '', '操作'));
    table.appendChild(el('thead')).appendChild(head);
    l.tbody = table.appendChild(el('tbody'));
    listBox.appendChild(table);
    if (wide) section.appendChild(wide);
    section.appendChild(listBox);
    main.appendChild(section);
    editItem(l, null);
  });
  show(LISTS[0]);
  reload();
})();
)JS";
} // namespace

// Every value from the organisation, the user or the settings goes through escapeHtml;
// kAdminRequestPath is inserted as it stands. The tabs, the status line and the lists start empty
// and are filled by the script, so the page shows nothing useful without it.
std::string renderAdminPage(const std::string &orgName, const std::string &userName,
    const std::string &formToken, const std::string &tileUrl)
{
    // The script reads the token from this meta tag and sends it with each POST. An empty tileUrl
    // makes the map draw a plain grid instead of loading tiles. Leaflet is loaded before admin.js
    // because the script calls L. On the map, the edge handle sits due east of the centre at
    // radius / (111320 × cos latitude) degrees of longitude, with the cosine kept at 0.01 or more.
    // At latitude 60 a 1000 m radius puts the handle about 0.018 degrees east.
    return head("<meta name=\"form-token\" content=\"" + escapeHtml(formToken) + "\">") +
        "<body data-tiles=\"" + escapeHtml(tileUrl) + "\" data-requests=\"" + kAdminRequestPath +
        "\"><header><h1>" + escapeHtml(orgName) + " · 平台管理</h1><span class=\"note\">管理员：" +
        escapeHtml(userName) +
        "</span></header><nav id=\"tabs\"></nav><p id=\"status\" role=\"status\"></p><main "
        "id=\"lists\"></main>"
        "<script src=\"/leaflet/leaflet.js\"></script><script "
        "src=\"/admin/admin.js\"></script></body></html>\n";
}

// message is escaped into the status line, which is styled as an error.
std::string renderAdminSignIn(const std::string &message)
{
    // No Leaflet and no token here. The script finds the form with id sign-in and posts its name
    // and password fields as JSON to the login path under data-requests. On success it loads the
    // current path again without its query, which fetches the admin page; on failure it shows the
    // server's result in the status line. No other part of the script runs on this page.
    return head("") + "<body data-requests=\"" + kAdminRequestPath +
        "\"><main class=\"sign-in\"><h1>平台管理</h1><p id=\"status\" class=\"error\" role=\"status\">" +
        escapeHtml(message) +
        "</p><form id=\"sign-in\"><label><span>用户名</span><input name=\"name\" maxlength=\"64\""
        " autocomplete=\"username\"></label><label><span>密码</span><input name=\"password\" "
        "type=\"password\""
        " maxlength=\"128\" autocomplete=\"current-password\"></label><button type=\"submit\">登录</button>"
        "</form><p class=\"note\">请用单位管理员的账号登录。</p></main>"
        "<script src=\"/admin/admin.js\"></script></body></html>\n";
}

// The script's post wraps fetch so every caller gets an object with backState and result; a reply
// that is not JSON, or a failed connection, becomes backState false with a message. Once signed
// in, the script removes the query from the address bar with history.replaceState. It builds one
// tab, form and table for each entry of its LISTS table and loads everything with the load
// operation. After each successful save, remove, restore or import it loads again and redraws
// every list.
const char *adminScript()
{
    // In the script, an empty integer field reads as 0, and a value outside the field's min and
    // max is shown in the status line with nothing sent; numbers must be non-empty and finite. The
    // car-type menu lists a retired type only when the vehicle already has it. A CSV file over
    // 1,000,000 bytes is refused in the browser; other files are posted with commit=0 for a
    // preview. The confirm button is enabled only when the preview reports clean, and it posts the
    // same bytes with commit=1.
    return kAdminJs;
}

const char *adminStyle()
{
    // The same constant serves both pages, as both link /admin/admin.css in their head.
    return kAdminCss;
}

} // namespace autopool
