'use strict';
// Actions change `state` and render; a view's render function alone writes its `hidden` and
// content. Inputs hold the doctor's text: only the action that starts one afresh sets it.

const $ = (id) => document.getElementById(id);

// Set by the desktop program; absent in a plain browser.
const native = window.corvaneNative || null;

const DEFAULT_SERVER = 'https://api.corvane.app';

const store = {
  get(key) { try { return localStorage.getItem('corvane.' + key); } catch { return null; } },
  set(key, value) {
    try { value == null ? localStorage.removeItem('corvane.' + key) : localStorage.setItem('corvane.' + key, value); } catch {}
  },
};

const state = {
  server: store.get('server') || DEFAULT_SERVER, token: store.get('token'), user: null, mock: false,
  patient: null, visit: null, previous: null, // previous is undefined while the visit list loads
  query: '', listOpen: false, creating: false, editing: false, preview: null, drafted: false, signable: false,
  gaps: [], check: 'hidden', checkError: '', history: null, busy: false, pending: {}, toastTimer: null,
};

// The picker's last answer, keyboard highlight and debounce timer, and the pin.
let results = [], activeIdx = -1, searchTimer = null, pinned = store.get('pinned') === '1';

const MISSING = '（未記載）';
const UNREACHABLE = new Set(['Failed to fetch', 'Load failed']);
const ACTION_LABELS = new Map([
  ['login', '登入'], ['create_visit', '建立就診'], ['ai_draft', 'AI 產生草稿'], ['doctor_edit', '醫師修改'],
  ['gap_check', '缺漏檢查'], ['sign', '簽核'], ['copy', '複製到 HIS'],
]);

function esc(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Markup the page wrote itself; JSON cannot make one, so no service text passes for it.
class Trusted { constructor(html) { this.html = html; } }
const trusted = (markup) => new Trusted(markup);
const insert = (v) => (v instanceof Trusted ? v.html : Array.isArray(v) ? v.map(insert).join('')
  : esc(typeof v === 'number' ? String(v) : v));
// The one way to build HTML: every inserted value is escaped unless it is Trusted.
const html = (parts, ...values) => trusted(parts.reduce((out, part, i) => out + insert(values[i - 1]) + part));
const NONE = html``;
const SPINNER = trusted('<span class="spinner"></span>');

const vis = (id, shown) => { $(id).hidden = !shown; };
const text = (id, value) => { $(id).textContent = value; };
// Unchanged markup is not rewritten: a turning spinner and typed answers stay.
function put(id, markup) {
  const el = $(id);
  if (el.markup !== markup.html) el.innerHTML = el.markup = markup.html;
}

// An answer is applied only while its request is the latest of its kind.
function still(kind) {
  const ticket = state.pending[kind];
  return () => state.pending[kind] === ticket;
}
const begin = (kind) => { state.pending[kind] = {}; return still(kind); };
const leave = (...kinds) => kinds.forEach(begin);

function show(screen) {
  vis('login', screen === 'login');
  vis('main', screen === 'main');
}

function toast(msg) {
  text('toast', msg);
  vis('toast', true);
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(vis, 2600, 'toast', false);
}

function setBusy(flag) {
  state.busy = flag;
  for (const id of ['genBtn', 'applyGaps', 'skipGaps', 'signBtn', 'editBtn']) $(id).disabled = flag;
}

const age = (birth) => (birth ? new Date().getFullYear() - Number(birth.slice(0, 4)) : '');

const parseJson = (text) => { try { return text ? JSON.parse(text) : {}; } catch { return {}; } };

function failure(data, status) {
  const msg = data && data.error;
  return new Error(typeof msg === 'string' && msg ? msg : `伺服器錯誤（${status}）`);
}

async function api(path, { method = 'GET', body, headers } = {}) {
  const token = state.token;
  headers = { 'content-type': 'application/json', ...(token && { authorization: 'Bearer ' + token }), ...headers };
  body = body === undefined ? body : JSON.stringify(body);
  const res = await fetch(state.server + '/api' + path, { method, headers, body });
  if (res.status === 401 && path !== '/login') {
    if (state.token === token) logout(); // a late 401 for an ended sign-in leaves the next one alone
    throw new Error('請重新登入');
  }
  if (res.status === 204) return null;
  const data = parseJson(await res.text());
  if (!res.ok) throw failure(data, res.status);
  return data;
}

function parseEvent(block) {
  let name = 'message', data = '';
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
  const reader = res.body.getReader(), decoder = new TextDecoder();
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

function loginError(msg) {
  vis('loginErr', !!msg);
  text('loginErr', msg);
}

function renderTopbar() {
  const who = state.user.clinic_name + '・' + state.user.name;
  text('who', who);
  $('who').title = who;
  vis('mockBadge', state.mock === true);
}

const patientMeta = (p) => `${p.chart_no}・${p.sex}・${age(p.birth_date)} 歲`;

function patientRows(list, active, q) {
  const rows = list.map((p, i) => {
    const last = html`<span class="spacer"></span><span class="muted small">${p.last_visit ? '上次 ' + p.last_visit.slice(5, 10) : '初診'}</span>`;
    return html`<button data-idx="${i}" class="${i === active ? 'active' : ''}"><b>${p.name}</b><span class="muted small">${patientMeta(p)}</span>${last}</button>`;
  });
  return html`${rows}<button data-new="1"><span class="muted">＋ 新增病人「${q || '…'}」</span></button>`;
}

function renderPicker() {
  const picking = !state.patient;
  vis('patientPicker', picking);
  put('patientResults', patientRows(results, activeIdx, state.query));
  vis('patientResults', picking && state.listOpen);
  vis('newPatient', state.creating);
  vis('empty', picking && !state.creating);
}

function renderChip() {
  const p = state.patient;
  vis('patientChip', !!p);
  if (!p) return;
  text('pName', p.name);
  text('pMeta', patientMeta(p));
  vis('pType', state.previous !== undefined);
  text('pType', state.previous ? '複診' : '初診');
}

function renderPrevious() {
  const prev = state.previous;
  vis('prevBox', !!prev);
  if (!prev) return;
  text('prevDate', prev.created_at.slice(0, 10));
  text('prevText', prev.draft);
}

function renderNotes() {
  $('notes').disabled = state.visit.status !== 'draft';
  vis('genBtn', state.visit.status === 'draft');
}

// `.` stops at CR, U+2028 and U+2029: with both anchors a line holding one is no heading.
const HEADING = /^【(.+?)】(.*)$/;
const MARK = trusted('<span class="missing">未記載</span>');

function recordLine(line) {
  const m = HEADING.exec(line);
  const body = (m ? m[2] : line).split(MISSING).flatMap((part, i) => (i ? [MARK, part] : part));
  return html`<div class="sec">${m ? html`<span class="h">【${m[1]}】</span>` : ''}${body}</div>`;
}

// While streaming, a chunk re-renders only the line it extends.
function renderRecord(text, streaming) {
  const view = $('draftView');
  const was = view.shown;
  if (was && was.text === text && was.streaming === streaming) return;
  const from = streaming && was && was.streaming && text.startsWith(was.text) ? was.last : 0;
  const caret = streaming ? trusted('<span class="caret"></span>') : '';
  const markup = html`${text.slice(from).split('\n').map(recordLine)}${caret}`.html;
  if (from) {
    view.lastChild.remove();
    view.lastChild.remove();
    view.insertAdjacentHTML('beforeend', markup);
  } else {
    view.innerHTML = markup;
  }
  view.shown = { text, streaming, last: text.lastIndexOf('\n') + 1 };
}

function renderDraft() {
  const streaming = state.preview !== null;
  vis('draftCard', state.drafted);
  put('draftStatus', streaming ? html`${SPINNER} AI 撰寫中…` : NONE);
  vis('editBtn', state.visit.status === 'draft');
  text('editBtn', state.editing ? '完成' : '編輯');
  vis('draftEdit', state.editing);
  vis('draftView', !state.editing);
  renderRecord(streaming ? state.preview : state.visit.draft || '', streaming);
}

function gapBlock(g, i) {
  const input = html`<div class="why">${g.reason}</div><input data-gap="${i}" placeholder="輸入補充內容，不需要可留空">`;
  return html`<div class="gap"><div class="q"><span class="field">${g.field}</span>${g.question}</div>${input}</div>`;
}

function renderGaps() {
  const phase = state.check;
  vis('gapCard', phase !== 'hidden');
  const found = phase === 'found';
  const list = found ? html`${state.gaps.map(gapBlock)}` // throws, before any write, on a gap that is not text
    : phase === 'passed' ? html`<p class="muted small" style="margin:0">沒有發現必要項目缺漏，請審閱後簽核。</p>`
      : phase === 'failed' ? html`<p class="err" style="margin:0">${state.checkError}</p>` : NONE;
  text('gapTitle', found ? `發現 ${state.gaps.length} 項可能缺漏`
    : { passed: '✓ 缺漏檢查通過', failed: '缺漏檢查失敗' }[phase] || '缺漏檢查');
  put('gapStatus', phase === 'checking' ? html`${SPINNER} 依健保審查重點檢查中…` : NONE);
  if (phase !== 'hidden') put('gapList', list);
  vis('gapActions', found);
}

function renderSign() {
  const v = state.visit;
  vis('signBar', v.status === 'draft' && state.signable);
  vis('doneBar', v.status === 'signed');
  if (v.status === 'signed') text('signedAt', v.signed_at);
}

function revisionItem(r) {
  const when = html`${r.author === 'ai' ? 'AI 草稿' : '醫師修改'}・<span class="muted">${String(r.created_at)}</span>`;
  return html`<div class="hist-item"><b>v${String(r.version)}</b>・${when}<pre>${r.content}</pre></div>`;
}

function auditItem(a) {
  const label = ACTION_LABELS.get(a.action) ?? String(a.action);
  return html`<div class="hist-item">${String(a.at)}・${a.user_name}・${label} ${a.detail}</div>`;
}

function renderHistory() {
  const h = state.history;
  const dialog = $('histDlg');
  if (!h) return dialog.open && dialog.close();
  put('histBody', html`${h.revisions.map(revisionItem)}<div class="hist-item"><b>操作紀錄</b></div>${h.audit.map(auditItem)}`);
  if (!dialog.open) dialog.showModal();
}

// The patient area; streamed chunks render the draft card alone.
function render() {
  renderPicker();
  renderChip();
  vis('workspace', !!state.visit);
  if (!state.visit) return;
  renderPrevious();
  renderNotes();
  renderDraft();
  renderGaps();
  renderSign();
}

async function boot() {
  $('server').value = state.server;
  if (!state.token) return show('login');
  try {
    const me = await api('/me');
    onLoggedIn(me.user, me.mock);
  } catch { show('login'); }
}

async function doLogin() {
  loginError('');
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
  Object.assign(state, { user, mock });
  renderTopbar();
  show('main');
  clearPatient();
}

function logout() {
  leave('generate');
  setBusy(false);
  state.token = null;
  store.set('token', null);
  show('login');
}

async function searchPatients() {
  const q = $('patientSearch').value;
  const current = begin('search');
  try {
    const list = await api('/patients?q=' + encodeURIComponent(q));
    if (!current()) return;
    patientRows(list, 0, q); // throws on a list it cannot show, which leaves the previous one
    results = list;
    activeIdx = list.length ? 0 : -1;
    Object.assign(state, { query: q, listOpen: true });
    renderPicker();
  } catch { /* the list stays */ }
}

function moveHighlight(step) {
  activeIdx = Math.max(0, Math.min(results.length - 1, activeIdx + step));
  renderPicker();
  $('patientResults').querySelector('.active')?.scrollIntoView({ block: 'nearest' });
}

// Answers still to come for the visit left are dropped.
function leavePatient(patient) {
  leave('search', 'visit', 'generate', 'check', 'history');
  setBusy(false);
  Object.assign(state, { patient, visit: null, previous: patient ? undefined : null, listOpen: false, creating: false });
  render();
}

async function pickPatient(p) {
  leavePatient(p);
  const current = begin('visit');
  try {
    const visits = await api(`/patients/${p.id}/visits`);
    if (!current()) return;
    state.previous = visits.find((v) => v.status === 'signed') || null;
    renderChip();
    const visit = visits.find((v) => v.status === 'draft') ||
      await api('/visits', { method: 'POST', body: { patient_id: p.id } });
    if (!current()) return;
    state.visit = visit;
    loadVisit();
  } catch { /* nothing shown; 換病人 leads back */ }
}

function clearPatient() {
  leavePatient(null);
  $('patientSearch').value = '';
  $('patientSearch').focus();
}

function showNewPatient(name = '') {
  leave('search');
  Object.assign(state, { listOpen: false, creating: true });
  renderPicker();
  $('npName').value = name;
  $('npName').focus();
}

async function saveNewPatient() {
  const sex = $('npSex');
  const here = still('visit');
  try {
    const created = await api('/patients', {
      method: 'POST',
      body: { name: $('npName').value, sex: sex.options[sex.selectedIndex].text, birth_date: $('npBirth').value },
    });
    const patient = (await api('/patients?q=')).find((p) => p.id === created.id);
    if (!here()) return;
    if (!patient) return toast('找不到剛建立的病人，請重新搜尋');
    pickPatient(patient);
  } catch (e) { toast(e.message); }
}

function loadVisit() {
  const { status, draft, notes } = state.visit;
  leave('generate', 'check', 'history');
  setBusy(false);
  Object.assign(state, { editing: false, preview: null, drafted: !!draft, signable: !!draft, check: 'hidden', history: null });
  $('notes').value = notes || '';
  render();
  if (status === 'draft' && !draft) $('notes').focus();
}

async function generate(answers = []) {
  const notes = $('notes').value.trim();
  if (!notes) return toast('請先輸入看診重點');
  if (state.busy) return;
  setBusy(true);
  const current = begin('generate');
  let draft = null;
  if (answers.length) {
    try { draft = await currentDraft(); } catch (e) { if (current()) setBusy(false); return toast(e.message); }
    if (!current()) return;
  }
  leave('check'); // a check still running describes the draft being replaced
  const v = state.visit;
  Object.assign(state, { drafted: true, signable: false, check: 'hidden', preview: '' });
  render();
  let error = '', done = false;
  try {
    await apiStream(`/visits/${v.id}/generate`, { notes, answers, current_draft: draft }, (name, payload) => {
      if (!current()) return;
      if (name === 'text' || name === 'reset') {
        state.preview = name === 'text' ? state.preview + payload : '';
        renderDraft();
      } else if (name === 'error') {
        error = payload;
      } else if (name === 'done') {
        Object.assign(v, { draft: payload, notes });
        done = true;
      }
    });
  } catch (e) { error = e.message; }
  if (!current()) return;
  setBusy(false);
  // A stream cut short is as much a failure as a reported one.
  if (!error && !done) error = 'AI 沒有完成病歷，請重新生成';
  Object.assign(state, { preview: null, drafted: !error || !!v.draft, signable: !error });
  render();
  if (error) return toast(error);
  checkGaps();
}

async function currentDraft() {
  if (state.editing) {
    const v = state.visit;
    const draft = $('draftEdit').value.trim();
    const here = still('visit');
    const saved = draft === v.draft ? v : await api(`/visits/${v.id}`, { method: 'PUT', body: { draft } });
    if (!here()) return saved.draft;
    Object.assign(state, { visit: saved, editing: false });
    renderDraft();
  }
  return state.visit.draft;
}

async function toggleEdit() {
  if (!state.editing) {
    $('draftEdit').value = state.visit.draft || '';
    state.editing = true;
    renderDraft();
    return $('draftEdit').focus();
  }
  try {
    await currentDraft();
    toast('已儲存修改');
  } catch (e) { toast(e.message); }
}

async function checkGaps() {
  const current = begin('check');
  state.check = 'checking';
  renderGaps();
  try {
    const { gaps } = await api(`/visits/${state.visit.id}/check`, { method: 'POST' });
    if (!current()) return;
    Object.assign(state, { gaps, check: gaps.length ? 'found' : 'passed' });
    renderGaps();
    $('gapList').querySelector('input')?.focus();
  } catch (e) {
    if (!current()) return;
    Object.assign(state, { check: 'failed', checkError: e.message });
    renderGaps();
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
  const here = still('visit');
  try {
    const m = ((await currentDraft()) || '').split(MISSING).length - 1;
    const question = m > 0
      ? `病歷中還有 ${m} 處「未記載」。確定要簽核嗎？簽核後將鎖定。`
      : '確定簽核這份病歷嗎？簽核後將鎖定。';
    if (!here() || !confirm(question)) return;
    const signed = await api(`/visits/${state.visit.id}/sign`, { method: 'POST' });
    if (!here()) return;
    state.visit = signed;
    loadVisit();
  } catch (e) { return toast(e.message); }
  await copy();
}

async function copy() {
  const v = state.visit;
  try { await copyText(v.draft || ''); } catch { return toast('複製失敗，請手動選取病歷文字'); }
  api(`/visits/${v.id}/copied`, { method: 'POST' }).catch(() => {});
  toast('已複製，可直接貼到 HIS 病歷欄位');
}

async function copyText(text) {
  return (native ? native.clipboard : navigator.clipboard).writeText(text);
}

async function showHistory() {
  const current = begin('history');
  try {
    const h = await api(`/visits/${state.visit.id}/history`);
    if (!current()) return;
    state.history = h;
    renderHistory();
  } catch { if (current()) state.history = null; }
}

async function applyPin() {
  $('pinBtn').classList.toggle('on', pinned);
  $('pinBtn').title = pinned ? '取消置頂' : '視窗置頂';
  try { await native?.window.current().setAlwaysOnTop(pinned); } catch { /* nothing to report */ }
}

function togglePin() {
  pinned = !pinned;
  store.set('pinned', pinned ? '1' : '0');
  applyPin();
}

const ctrlEnter = (e) => e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.isComposing;
const on = (id, type, handler) => $(id).addEventListener(type, handler);
const setter = (changes, renderer) => () => { Object.assign(state, changes); renderer(); };
const closeList = setter({ listOpen: false }, renderPicker);

on('loginBtn', 'click', doLogin);
// Enter that ends an input-method composition is no submission.
on('invite', 'keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) doLogin(); });
on('logoutBtn', 'click', () => {
  api('/logout', { method: 'POST' }).catch(() => {}); // ends the token on the service too
  logout();
});
on('pinBtn', 'click', togglePin);

on('patientSearch', 'input', () => {
  leave('search'); // the query on screen is left at once, not when the timer fires
  clearTimeout(searchTimer);
  searchTimer = setTimeout(searchPatients, 150);
});
on('patientSearch', 'focus', searchPatients);
on('patientSearch', 'blur', () => setTimeout(closeList, 100));
on('patientSearch', 'keydown', (e) => {
  if (e.isComposing) return;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    moveHighlight(e.key === 'ArrowDown' ? 1 : -1);
  } else if (e.key === 'Enter') {
    if (results[activeIdx]) pickPatient(results[activeIdx]);
  } else if (e.key === 'Escape') {
    closeList();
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
on('npCancel', 'click', setter({ creating: false }, renderPicker));
on('npSave', 'click', saveNewPatient);

on('notes', 'keydown', (e) => {
  if (!ctrlEnter(e)) return;
  e.preventDefault();
  generate();
});
on('genBtn', 'click', () => generate());
on('editBtn', 'click', toggleEdit);
on('applyGaps', 'click', applyGaps);
on('skipGaps', 'click', setter({ check: 'hidden' }, renderGaps));
on('gapList', 'keydown', (e) => {
  if (!e.target.matches('input[data-gap]') || !ctrlEnter(e)) return;
  e.preventDefault();
  applyGaps();
});
on('signBtn', 'click', sign);
on('copyBtn', 'click', copy);
on('newVisitBtn', 'click', clearPatient);
on('histBtn', 'click', showHistory);
on('histClose', 'click', setter({ history: null }, renderHistory));
on('histDlg', 'close', () => { state.history = null; });

applyPin();
boot();
