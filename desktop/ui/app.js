'use strict';

const $ = (id) => document.getElementById(id);

// Set by the desktop program; absent in a plain browser.
const native = window.corvaneNative || null;

const DEFAULT_SERVER = 'https://api.corvane.app';

const store = {
  get(key) {
    try { return localStorage.getItem('corvane.' + key); } catch { return null; }
  },
  set(key, value) {
    try {
      if (value == null) localStorage.removeItem('corvane.' + key);
      else localStorage.setItem('corvane.' + key, value);
    } catch { /* storage blocked or full */ }
  },
};

const state = {
  server: store.get('server') || DEFAULT_SERVER,
  token: store.get('token'),
  user: null, patient: null, visit: null, previous: null,
  gaps: [],
  busy: false,
};

// The picker's last answer, keyboard highlight and debounce timer.
let results = [];
let activeIdx = -1;
let searchTimer = null;

let pinned = store.get('pinned') === '1';
let toastTimer = null;

// Bumped on leaving a visit: a generation still running for it then touches nothing.
let generation = 0;

const MISSING = '（未記載）';
const UNREACHABLE = new Set(['Failed to fetch', 'Load failed']);
const SPINNER = '<span class="spinner"></span>';
const ACTION_LABELS = new Map([
  ['login', '登入'], ['create_visit', '建立就診'], ['ai_draft', 'AI 產生草稿'], ['doctor_edit', '醫師修改'],
  ['gap_check', '缺漏檢查'], ['sign', '簽核'], ['copy', '複製到 HIS'],
]);

function setHidden(hidden, ...ids) {
  for (const id of ids) $(id).hidden = hidden;
}

function show(screen) {
  $('login').hidden = screen !== 'login';
  $('main').hidden = screen !== 'main';
}

function toast(msg) {
  const el = $('toast');
  el.textContent = msg;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, 2600);
}

function setBusy(flag) {
  state.busy = flag;
  for (const id of ['genBtn', 'applyGaps', 'skipGaps', 'signBtn', 'editBtn']) $(id).disabled = flag;
}

function esc(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// For fields shown as they come, which may be numbers: no service text becomes markup.
function plain(value) {
  return esc(String(value));
}

function age(birth) {
  return birth ? new Date().getFullYear() - Number(birth.slice(0, 4)) : '';
}

function parseJson(text) {
  try { return text ? JSON.parse(text) : {}; } catch { return {}; }
}

function failure(data, status) {
  const msg = data && data.error;
  return new Error(typeof msg === 'string' && msg ? msg : `伺服器錯誤（${status}）`);
}

async function api(path, options = {}) {
  const auth = state.token ? { authorization: 'Bearer ' + state.token } : {};
  const headers = { 'content-type': 'application/json', ...auth, ...options.headers };
  const body = options.body === undefined ? undefined : JSON.stringify(options.body);
  const res = await fetch(state.server + '/api' + path, { method: options.method || 'GET', headers, body });
  if (res.status === 401 && path !== '/login') {
    logout();
    throw new Error('請重新登入');
  }
  if (res.status === 204) return null;
  const data = parseJson(await res.text());
  if (!res.ok) throw failure(data, res.status);
  return data;
}

function parseEvent(block) {
  let name = 'message';
  let data = '';
  for (const line of block.split('\n')) {
    if (line.startsWith('event:')) name = line.slice(6).trim();
    else if (line.startsWith('data:')) data += line.slice(5).trimStart();
  }
  return [name, data === '' ? null : JSON.parse(data)];
}

async function apiStream(path, body, onEvent) {
  const res = await fetch(state.server + '/api' + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: 'Bearer ' + state.token },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw failure(parseJson(await res.text()), res.status);
  if (!res.body) return;
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    buffer += decoder.decode(value, { stream: true });
    let cut;
    while ((cut = buffer.indexOf('\n\n')) !== -1) {
      const block = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 2);
      onEvent(...parseEvent(block));
    }
  }
}

async function boot() {
  $('server').value = state.server;
  if (!state.token) return show('login');
  try {
    const me = await api('/me');
    onLoggedIn(me.user, me.mock);
  } catch {
    show('login');
  }
}

function loginError(msg) {
  $('loginErr').textContent = msg;
  $('loginErr').hidden = false;
}

async function doLogin() {
  $('loginErr').hidden = true;
  let server = $('server').value.trim() || DEFAULT_SERVER;
  if (server.endsWith('/')) server = server.slice(0, -1);
  // A relative address would reach the page's own origin, not a service.
  if (!/^https?:\/\//i.test(server)) return loginError('伺服器網址需以 http:// 或 https:// 開頭');
  state.server = server;
  try {
    const res = await api('/login', { method: 'POST', body: { invite_code: $('invite').value } });
    state.token = res.token;
    store.set('token', res.token);
    store.set('server', server);
    onLoggedIn(res.user, res.mock);
  } catch (e) {
    loginError(UNREACHABLE.has(e.message) ? '無法連線到伺服器，請確認網址' : e.message);
  }
}

function onLoggedIn(user, mock) {
  state.user = user;
  $('who').textContent = user.clinic_name + '・' + user.name;
  $('mockBadge').hidden = mock !== true;
  show('main');
  clearPatient();
}

function logout() {
  leaveVisit();
  state.token = null;
  store.set('token', null);
  show('login');
}

function patientMeta(p) {
  return `${p.chart_no}・${p.sex}・${age(p.birth_date)} 歲`;
}

function patientRow(p, i, active) {
  const last = p.last_visit ? '上次 ' + plain(p.last_visit.slice(5, 10)) : '初診';
  return `<button data-idx="${i}"${active ? ' class="active"' : ''}><b>${esc(p.name)}</b>` +
    `<span class="muted small">${plain(patientMeta(p))}</span><span class="spacer"></span>` +
    `<span class="muted small">${last}</span></button>`;
}

async function searchPatients() {
  const q = $('patientSearch').value;
  let list;
  let html;
  try {
    list = await api('/patients?q=' + encodeURIComponent(q));
    html = list.map((p, i) => patientRow(p, i, i === 0)).join('');
  } catch {
    return;
  }
  results = list;
  activeIdx = list.length ? 0 : -1;
  $('patientResults').innerHTML =
    html + `<button data-new="1"><span class="muted">＋ 新增病人「${q ? esc(q) : '…'}」</span></button>`;
  $('patientResults').hidden = false;
}

function moveHighlight(step) {
  activeIdx = Math.max(0, Math.min(results.length - 1, activeIdx + step));
  for (const row of $('patientResults').querySelectorAll('[data-idx]')) {
    const active = Number(row.dataset.idx) === activeIdx;
    row.classList.toggle('active', active);
    if (active) row.scrollIntoView({ block: 'nearest' });
  }
}

async function pickPatient(p) {
  leaveVisit();
  state.patient = p;
  setHidden(true, 'patientResults', 'patientPicker', 'newPatient', 'empty');
  $('patientChip').hidden = false;
  $('pName').textContent = p.name;
  $('pMeta').textContent = patientMeta(p);
  try {
    const visits = await api(`/patients/${p.id}/visits`);
    // The doctor may have moved on to another patient meanwhile.
    if (state.patient !== p) return;
    const previous = visits.find((v) => v.status === 'signed') || null;
    state.previous = previous;
    $('pType').textContent = previous ? '複診' : '初診';
    $('prevBox').hidden = !previous;
    if (previous) {
      $('prevDate').textContent = previous.created_at.slice(0, 10);
      $('prevText').textContent = previous.draft;
    }
    const visit = visits.find((v) => v.status === 'draft') ||
      await api('/visits', { method: 'POST', body: { patient_id: p.id } });
    if (state.patient !== p) return;
    state.visit = visit;
    loadVisit();
  } catch {
    // Nothing shown; 換病人 leads back.
  }
}

function clearPatient() {
  leaveVisit();
  state.patient = state.visit = state.previous = null;
  setHidden(true, 'patientChip', 'workspace', 'newPatient');
  setHidden(false, 'patientPicker', 'empty');
  $('patientSearch').value = '';
  $('patientSearch').focus();
}

function showNewPatient(name = '') {
  setHidden(true, 'patientResults', 'empty');
  $('newPatient').hidden = false;
  $('npName').value = name;
  $('npName').focus();
}

async function saveNewPatient() {
  const sex = $('npSex');
  try {
    const created = await api('/patients', {
      method: 'POST',
      body: { name: $('npName').value, sex: sex.options[sex.selectedIndex].text, birth_date: $('npBirth').value },
    });
    const patient = (await api('/patients?q=')).find((p) => p.id === created.id);
    if (!patient) return toast('找不到剛建立的病人，請重新搜尋');
    pickPatient(patient);
  } catch (e) {
    toast(e.message);
  }
}

function leaveVisit() {
  generation++;
  if (state.busy) setBusy(false);
}

function closeEditor() {
  $('draftEdit').hidden = true;
  $('draftView').hidden = false;
  $('editBtn').textContent = '編輯';
}

function loadVisit() {
  const v = state.visit;
  const open = v.status === 'draft';
  const draft = v.draft || '';
  $('workspace').hidden = false;
  $('notes').value = v.notes || '';
  $('notes').disabled = !open;
  setHidden(!open, 'genBtn', 'editBtn');
  $('gapCard').hidden = true;
  closeEditor();
  $('draftCard').hidden = !draft;
  renderRecord(draft, false);
  $('draftStatus').textContent = '';
  $('signBar').hidden = !(open && draft);
  $('doneBar').hidden = v.status !== 'signed';
  if (v.status === 'signed') $('signedAt').textContent = v.signed_at;
  if (open && !draft) $('notes').focus();
}

// `.` stops at CR, U+2028 and U+2029: with both anchors a line holding one is no heading.
const HEADING = /^【(.+?)】(.*)$/;

function recordLine(line) {
  const m = HEADING.exec(line);
  const body = (m ? m[2] : line).split(MISSING).join('<span class="missing">未記載</span>');
  return '<div class="sec">' + (m ? `<span class="h">【${m[1]}】</span>` : '') + body + '</div>';
}

// Streamed text shown and where its last line starts: a chunk re-renders only that line.
let shown = null;

function renderRecord(text, streaming) {
  const view = $('draftView');
  const from = streaming && shown && text.startsWith(shown.text) ? shown.last : 0;
  const html = esc(text.slice(from)).split('\n').map(recordLine).join('') + (streaming ? '<span class="caret"></span>' : '');
  if (from) {
    view.lastChild.remove();
    view.lastChild.remove();
    view.insertAdjacentHTML('beforeend', html);
  } else {
    view.innerHTML = html;
  }
  shown = streaming ? { text, last: text.lastIndexOf('\n') + 1 } : null;
}

async function generate(answers = []) {
  const notes = $('notes').value.trim();
  if (!notes) return toast('請先輸入看診重點');
  if (state.busy) return;
  setBusy(true);
  const run = ++generation;
  let current = null;
  if (answers.length) {
    try {
      current = await currentDraft();
    } catch (e) {
      if (run === generation) setBusy(false);
      return toast(e.message);
    }
    if (run !== generation) return;
  }
  const v = state.visit;
  $('draftCard').hidden = false;
  setHidden(true, 'gapCard', 'signBar');
  $('draftStatus').innerHTML = SPINNER + ' AI 撰寫中…';
  let text = '';
  let error = '';
  let done = false;
  renderRecord(text, true);
  try {
    await apiStream(`/visits/${v.id}/generate`, { notes, answers, current_draft: current }, (name, payload) => {
      if (run !== generation) return;
      if (name === 'text' || name === 'reset') {
        text = name === 'text' ? text + payload : '';
        renderRecord(text, true);
      } else if (name === 'error') {
        error = payload;
      } else if (name === 'done') {
        v.draft = payload;
        v.notes = notes;
        done = true;
      }
    });
  } catch (e) {
    error = e.message;
  }
  if (run !== generation) return;
  setBusy(false);
  // A stream cut short is as much a failure as a reported one.
  if (!error && !done) error = 'AI 沒有完成病歷，請重新生成';
  $('draftStatus').textContent = '';
  renderRecord(v.draft || '', false);
  if (error) {
    $('draftCard').hidden = !v.draft;
    return toast(error);
  }
  $('signBar').hidden = false;
  checkGaps();
}

async function currentDraft() {
  const editor = $('draftEdit');
  if (!editor.hidden) {
    const text = editor.value.trim();
    if (text !== state.visit.draft) {
      state.visit = await api(`/visits/${state.visit.id}`, { method: 'PUT', body: { draft: text } });
    }
    closeEditor();
    renderRecord(state.visit.draft || '', false);
  }
  return state.visit.draft;
}

async function toggleEdit() {
  const editor = $('draftEdit');
  if (editor.hidden) {
    editor.value = state.visit.draft || '';
    editor.hidden = false;
    $('draftView').hidden = true;
    $('editBtn').textContent = '完成';
    return editor.focus();
  }
  try {
    await currentDraft();
    toast('已儲存修改');
  } catch (e) {
    toast(e.message);
  }
}

function gapBlock(g, i) {
  return `<div class="gap"><div class="q"><span class="field">${esc(g.field)}</span>${esc(g.question)}</div>` +
    `<div class="why">${esc(g.reason)}</div>` +
    `<input data-gap="${i}" placeholder="輸入補充內容，不需要可留空"></div>`;
}

async function checkGaps() {
  const id = state.visit.id;
  // A check outliving its visit must not fill the next one's card.
  const stale = () => !state.visit || state.visit.id !== id;
  $('gapCard').hidden = false;
  $('gapList').innerHTML = '';
  $('gapActions').hidden = true;
  $('gapTitle').textContent = '缺漏檢查';
  $('gapStatus').innerHTML = SPINNER + ' 依健保審查重點檢查中…';
  try {
    const { gaps } = await api(`/visits/${id}/check`, { method: 'POST' });
    if (stale()) return;
    const html = gaps.map(gapBlock).join('');
    state.gaps = gaps;
    $('gapStatus').textContent = '';
    $('gapTitle').textContent = gaps.length ? `發現 ${gaps.length} 項可能缺漏` : '✓ 缺漏檢查通過';
    $('gapList').innerHTML = html || '<p class="muted small" style="margin:0">沒有發現必要項目缺漏，請審閱後簽核。</p>';
    if (!gaps.length) return;
    $('gapActions').hidden = false;
    $('gapList').querySelector('input').focus();
  } catch (e) {
    if (stale()) return;
    $('gapStatus').textContent = '';
    $('gapTitle').textContent = '缺漏檢查失敗';
    $('gapList').innerHTML = `<p class="err" style="margin:0">${plain(e.message)}</p>`;
  }
}

function applyGaps() {
  const answers = [];
  for (const input of $('gapList').querySelectorAll('input[data-gap]')) {
    const answer = input.value.trim();
    const g = state.gaps[Number(input.dataset.gap)];
    if (answer) answers.push({ question: g.field + '：' + g.question, answer });
  }
  if (!answers.length) return toast('請至少填一項，或按「略過」');
  generate(answers);
}

async function sign() {
  try {
    const m = ((await currentDraft()) || '').split(MISSING).length - 1;
    const question = m > 0
      ? `病歷中還有 ${m} 處「未記載」。確定要簽核嗎？簽核後將鎖定。`
      : '確定簽核這份病歷嗎？簽核後將鎖定。';
    if (!confirm(question)) return;
    state.visit = await api(`/visits/${state.visit.id}/sign`, { method: 'POST' });
    loadVisit();
  } catch (e) {
    return toast(e.message);
  }
  await copy();
}

async function copy() {
  const v = state.visit;
  try {
    await copyText(v.draft || '');
  } catch {
    return toast('複製失敗，請手動選取病歷文字');
  }
  api(`/visits/${v.id}/copied`, { method: 'POST' }).catch(() => {});
  toast('已複製，可直接貼到 HIS 病歷欄位');
}

async function copyText(text) {
  return (native ? native.clipboard : navigator.clipboard).writeText(text);
}

function revisionItem(r) {
  return `<div class="hist-item"><b>v${plain(r.version)}</b>・${r.author === 'ai' ? 'AI 草稿' : '醫師修改'}・` +
    `<span class="muted">${plain(r.created_at)}</span><pre>${esc(r.content)}</pre></div>`;
}

function auditItem(a) {
  const label = ACTION_LABELS.get(a.action) ?? plain(a.action);
  return `<div class="hist-item">${plain(a.at)}・${esc(a.user_name)}・${label} ${esc(a.detail)}</div>`;
}

async function showHistory() {
  let html;
  try {
    const h = await api(`/visits/${state.visit.id}/history`);
    html = h.revisions.map(revisionItem).join('') + '<div class="hist-item"><b>操作紀錄</b></div>' +
      h.audit.map(auditItem).join('');
  } catch {
    return;
  }
  $('histBody').innerHTML = html;
  if (!$('histDlg').open) $('histDlg').showModal();
}

async function applyPin() {
  $('pinBtn').classList.toggle('on', pinned);
  $('pinBtn').title = pinned ? '取消置頂' : '視窗置頂';
  if (!native) return;
  try {
    await native.window.current().setAlwaysOnTop(pinned);
  } catch { /* nothing to report */ }
}

function togglePin() {
  pinned = !pinned;
  store.set('pinned', pinned ? '1' : '0');
  applyPin();
}

const ctrlEnter = (e) => e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.isComposing;
const on = (id, type, handler) => $(id).addEventListener(type, handler);

on('loginBtn', 'click', doLogin);
// Enter that ends an input-method composition is no submission.
on('invite', 'keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) doLogin(); });
on('logoutBtn', 'click', logout);
on('pinBtn', 'click', togglePin);

on('patientSearch', 'input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(searchPatients, 150);
});
on('patientSearch', 'focus', searchPatients);
on('patientSearch', 'blur', () => setTimeout(() => { $('patientResults').hidden = true; }, 100));
on('patientSearch', 'keydown', (e) => {
  if (e.isComposing) return;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    moveHighlight(e.key === 'ArrowDown' ? 1 : -1);
  } else if (e.key === 'Enter') {
    if (results[activeIdx]) pickPatient(results[activeIdx]);
  } else if (e.key === 'Escape') {
    $('patientResults').hidden = true;
  }
});
// On press: the focus stays in the field, so the blur timer cannot hide the list first.
on('patientResults', 'mousedown', (e) => {
  const row = e.target.closest('button');
  if (!row) return;
  e.preventDefault();
  if (row.dataset.new) showNewPatient($('patientSearch').value);
  else pickPatient(results[Number(row.dataset.idx)]);
});
on('changePatient', 'click', clearPatient);
on('showNewPatient', 'click', () => showNewPatient());
on('npCancel', 'click', () => {
  $('newPatient').hidden = true;
  $('empty').hidden = false;
});
on('npSave', 'click', saveNewPatient);

on('notes', 'keydown', (e) => {
  if (!ctrlEnter(e)) return;
  e.preventDefault();
  generate();
});
on('genBtn', 'click', () => generate());
on('editBtn', 'click', toggleEdit);
on('applyGaps', 'click', applyGaps);
on('skipGaps', 'click', () => { $('gapCard').hidden = true; });
on('gapList', 'keydown', (e) => {
  if (!e.target.matches('input[data-gap]') || !ctrlEnter(e)) return;
  e.preventDefault();
  applyGaps();
});
on('signBtn', 'click', sign);
on('copyBtn', 'click', copy);
on('newVisitBtn', 'click', clearPatient);
on('histBtn', 'click', showHistory);
on('histClose', 'click', () => $('histDlg').close());

applyPin();
boot();
