'use strict';
// Actions change `state` and render; only a view's render function writes that view.

const $ = (id) => document.getElementById(id);
const native = window.corvaneNative; // absent in a plain browser

const DEFAULT_SERVER = 'https://api.corvane.app';

const store = {
  get(key) { try { return localStorage.getItem('corvane.' + key); } catch { return null; } },
  set(key, value) {
    try { value == null ? localStorage.removeItem('corvane.' + key) : localStorage.setItem('corvane.' + key, value); } catch {}
  },
};

const state = {
  server: store.get('server') || DEFAULT_SERVER, token: store.get('token'), user: null, mock: false,
  patient: null, visit: null, previous: null, // undefined: loading
  query: '', listOpen: false, form: null, editing: false, preview: null, signable: false, // form: { patient (null: new), birth as typed }
  gaps: [], check: 'hidden', checkError: '', history: null, busy: false, pending: {}, toastTimer: null,
  unsigned: [], unsignedOpen: false, addendum: null, // { key: 'visit' | 'previous', error, sending }
  searchError: '', signAsk: null, // the count of missing items the sign dialog asks about
};

let results = [], activeIdx = -1, searchTimer = null, closeTimer = null, pinned = store.get('pinned') === '1';

const MISSING = '@RECORD_missing_open@@RECORD_missing_word@@RECORD_missing_close@';
const ACTION_LABELS = {
  login: '登入', create_visit: '建立就診', ai_draft: 'AI 產生草稿', doctor_edit: '醫師修改', gap_check: '缺漏檢查', sign: '簽章', copy: '複製到 HIS',
  addendum: '補充／更正', edit_patient: '修改病人資料',
};

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const esc = (text) => text.replace(/[&<>"]/g, (c) => ENTITIES[c]);

// The one way to build HTML: values are escaped unless Trusted (JSON can't forge one).
class Trusted { constructor(html) { this.html = html; } }
const insert = (v) => (v instanceof Trusted ? v.html : Array.isArray(v) ? v.map(insert).join('') : esc(v));
const html = (parts, ...values) => new Trusted(parts.reduce((out, part, i) => out + insert(values[i - 1]) + part));
const SPINNER = html`<span class="spinner"></span>`;
const text = (id, value) => ($(id).textContent = value);
const shown = (views) => { for (const id in views) $(id).hidden = !views[id]; };
function put(id, trusted) {
  const el = $(id), markup = trusted ? trusted.html : '';
  if (el.markup !== markup) el.innerHTML = el.markup = markup;
}

// An answer counts only if its request is the latest of its kind.
const still = (kind, ticket = state.pending[kind]) => () => state.pending[kind] === ticket;
const begin = (kind) => still(kind, state.pending[kind] = {});
const leave = (...kinds) => kinds.forEach(begin);
const stop = (...kinds) => { leave(...kinds); setBusy(false); };

const show = (screen) => shown({ login: screen === 'login', main: screen === 'main' });

function toast(msg) {
  text('toast', msg);
  shown({ toast: true });
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(shown, 2600, { toast: false });
}

function setBusy(flag) {
  state.busy = flag;
  for (const id of ['genBtn', 'applyGaps', 'skipGaps', 'signBtn', 'editBtn']) $(id).disabled = flag;
}

// Full years on today's date; '' when the birth date is missing or unreadable.
function age(birth, now = new Date()) {
  const [, y, m, d] = (/^(\d{4})-(\d{2})-(\d{2})/.exec(birth || '') || []).map(Number);
  if (!y) return '';
  const month = now.getMonth() + 1, early = month < m || (month === m && now.getDate() < d);
  const years = now.getFullYear() - y - early;
  return years >= 0 ? years : '';
}

const pad = (n) => String(n).padStart(2, '0');

// A birth date as doctors type it, to { iso, shown } or { error }. A 4-digit year (or 8 digits) is
// 西元, a shorter one (or 6 to 7 digits) is 民國.
function readBirth(typed, now = new Date()) {
  // An IME may type full-width digits and marks.
  const t = typed.replace(/\s/g, '').replace(/[！-～]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0));
  if (!t) return { iso: '', shown: '' };
  const [, roc, year, m, d] = /^(民國?)?(\d{1,4})[-/.年](\d{1,2})[-/.月](\d{1,2})日?$/.exec(t) || /^()(\d{2,4})(\d\d)(\d\d)$/.exec(t) || [];
  const western = year?.length === 4;
  if (!year || (roc && western)) return { error: '請輸入出生日期，例如 1990-12-25 或 79/12/25' };
  const y = western ? Number(year) : Number(year) + 1911, date = new Date(2000, m - 1, d);
  date.setFullYear(y);
  if ((!western && y === 1911) || date.getMonth() !== m - 1 || date.getDate() !== Number(d)) return { error: '沒有這個日期，請再確認' };
  if (y < 1900) return { error: '出生日期不可早於 1900 年' };
  if (date > now) return { error: '出生日期不可晚於今天' };
  const iso = `${y}-${pad(m)}-${pad(d)}`;
  return { iso, shown: `${iso}（${y > 1911 ? `民國 ${y - 1911}` : `民國前 ${1912 - y}`} 年）` };
}

function failure(answer, status) {
  let msg;
  try { msg = JSON.parse(answer).error; } catch {}
  return new Error(msg && typeof msg === 'string' ? msg : `伺服器錯誤（${status}）`);
}

// Each web view words a broken connection its own way, in English; the doctor reads one text.
const OFFLINE = '無法連線到伺服器，請檢查網路後再試';
const unreachable = (promise, msg = OFFLINE) => promise.catch(() => { throw Object.assign(new Error(msg), { offline: true }); });

const post = (path, body) => api(path, { method: 'POST', body });
const send = (path, method, body, headers) => unreachable(fetch(state.server + '/api' + path, { method, body, headers: { 'content-type': 'application/json', ...headers } }));

async function api(path, { method = 'GET', body, headers } = {}) {
  const res = await send(path, method, body && JSON.stringify(body), { ...state.token && { authorization: 'Bearer ' + state.token }, ...headers });
  if (res.status === 401 && path !== '/login') {
    logout();
    throw new Error('請重新登入');
  }
  if (res.status === 204) return null;
  const answer = await unreachable(res.text());
  if (!res.ok) throw failure(answer, res.status);
  try { return answer ? JSON.parse(answer) : {}; } catch { return {}; }
}

function parseEvent(block) {
  let name = 'message', data = '';
  for (const line of block.split('\n')) {
    if (line.startsWith('event:')) name = line.slice(6).trim();
    else if (line.startsWith('data:')) data += line.slice(5).trimStart();
  }
  return [name, data === '' ? null : JSON.parse(data)];
}

// The service always ends a draft with "done" or "error", so a stream without either was cut too.
const STREAM_CUT = '與伺服器的連線中斷，病歷沒有完成，請重新生成';

async function apiStream(path, body, onEvent) {
  const res = await send(path, 'POST', JSON.stringify(body), { authorization: 'Bearer ' + state.token });
  if (!res.ok) throw failure(await res.text(), res.status);
  if (!res.body) return;
  const reader = res.body.getReader(), decoder = new TextDecoder();
  let buffer = '', cut, read;
  while (!(read = await unreachable(reader.read(), STREAM_CUT)).done) {
    buffer += decoder.decode(read.value, { stream: true });
    while ((cut = buffer.indexOf('\n\n')) !== -1) {
      onEvent(...parseEvent(buffer.slice(0, cut)));
      buffer = buffer.slice(cut + 2);
    }
  }
}

const loginError = (msg) => { shown({ loginErr: msg }); text('loginErr', msg); };

function renderTopbar() {
  $('who').title = text('who', state.user.clinic_name + '・' + state.user.name);
  shown({ mockBadge: state.mock === true });
}

const unsignedRow = (v, i) => html`<button data-idx="${String(i)}" class="${v.overdue ? 'late' : ''}"><b>${v.patient_name}</b><span class="muted small">${v.chart_no}</span><span class="spacer"></span><span class="small">${v.created_at}</span></button>`;

function renderUnsigned() {
  const list = state.unsigned;
  shown({ unsignedBtn: list.length, unsignedList: state.unsignedOpen && list.length });
  text('unsignedBtn', `${list.length} 份未簽`);
  $('unsignedBtn').classList.toggle('warn', list.some((v) => v.overdue));
  put('unsignedList', html`${list.map(unsignedRow)}`);
}

const patientMeta = (p, years = age(p.birth_date)) => `${p.chart_no}・${p.sex}${years === '' ? '' : `・${years} 歲`}`;

function patientRows(list, active, q) {
  const row = (p, i) => html`<button data-idx="${String(i)}" class="${i === active ? 'active' : ''}"><b>${p.name}</b><span class="muted small">${patientMeta(p)}</span><span class="spacer"></span><span class="muted small">${p.last_visit ? '上次 ' + p.last_visit.slice(5, 10) : '初診'}</span></button>`;
  const last = html`<button data-new="1" class="${active === list.length ? 'active' : ''}"><span class="muted">＋ 新增病人「${q || '…'}」</span></button>`;
  return html`${list.map(row)}${state.searchError ? html`<p class="err">${state.searchError}</p>` : last}`;
}

function renderPicker() {
  const picking = !state.patient;
  put('patientResults', patientRows(results, activeIdx, state.query));
  shown({ patientPicker: picking, patientResults: picking && state.listOpen, empty: picking && !state.form });
}

function renderForm() {
  const f = state.form, editing = f?.patient;
  shown({ newPatient: f });
  if (!f) return;
  const birth = readBirth(f.birth);
  text('npTitle', editing ? '修改病人資料' : '新增病人');
  text('npChart', editing ? '病歷號 ' + editing.chart_no : '');
  text('npSave', editing ? '儲存' : '建立並開始看診');
  text('npBirthSeen', birth.error || birth.shown || '西元或民國皆可，如 79/12/25');
  $('npBirthSeen').className = birth.error ? 'small err' : birth.iso ? 'small' : 'small muted';
}

function renderChip() {
  const p = state.patient;
  shown({ patientChip: p, pType: state.previous !== undefined });
  if (!p) return;
  text('pName', p.name);
  text('pMeta', patientMeta(p));
  text('pType', state.previous ? '複診' : '初診');
}

// An addendum's heading and body, as copied for the HIS and as shown.
const addendumParts = (a) => [`@RECORD_heading_open@補充／更正 ${a.created_at} ${a.author}@RECORD_heading_close@`, `${a.text}（原因：${a.reason}）`];
const addendaOf = (v) => v.addenda || [];
const wholeText = (v) => [v.draft || '', ...addendaOf(v).map((a) => addendumParts(a).join(''))].join('\n');
function addendumItem(a) {
  const [heading, body] = addendumParts(a);
  return html`<div class="addendum"><span class="h">${heading}</span>${body}</div>`;
}
const addendaBlock = (v) => html`${addendaOf(v).map(addendumItem)}`;

function renderPrevious() {
  const prev = state.previous;
  shown({ prevBox: prev });
  if (!prev) return;
  text('prevDate', prev.created_at.slice(0, 10));
  text('prevText', prev.draft);
  put('prevAddenda', addendaBlock(prev));
}

function renderNotes() {
  const open = state.visit.status === 'draft';
  $('notes').disabled = !open;
  shown({ genBtn: open });
}

// `.` stops at CR, U+2028 and U+2029, so a line holding one is no heading.
const HEADING = /^(@RECORD_heading_open@.+?@RECORD_heading_close@)(.*)$/;
const MARK = html`<span class="missing">@RECORD_missing_word@</span>`;

function recordLine(line) {
  const m = HEADING.exec(line);
  const body = (m ? m[2] : line).split(MISSING).flatMap((part, i) => (i ? [MARK, part] : part));
  return html`<div class="sec">${m ? html`<span class="h">${m[1]}</span>` : ''}${body}</div>`;
}

const CARET = html`<span class="caret"></span>`.html;

// While streaming, a text that extends the shown one re-renders only from its last shown line on,
// before the caret, which stays and so blinks on undisturbed; any other text renders whole.
function renderRecord(text, streaming) {
  const view = $('draftView'), was = view.shown, grows = streaming && was && text.startsWith(was.text);
  const lines = html`${text.slice(grows ? was.last : 0).split('\n').map(recordLine)}`.html;
  if (grows) {
    view.lastChild.previousSibling.remove();
    view.lastChild.insertAdjacentHTML('beforebegin', lines);
  } else {
    view.innerHTML = lines + (streaming ? CARET : '');
  }
  view.shown = streaming && { text, last: text.lastIndexOf('\n') + 1 };
}

function renderDraft() {
  const streaming = state.preview !== null, editing = state.editing;
  text('draftTitle', state.visit.status === 'signed' ? '已簽署病歷' : '病歷草稿');
  shown({ draftCard: streaming || editing || state.visit.draft, editBtn: state.visit.status === 'draft', draftEdit: editing, draftView: !editing });
  put('draftStatus', streaming && html`${SPINNER} AI 撰寫中…`);
  text('editBtn', editing ? '完成' : '編輯');
  renderRecord(streaming ? state.preview : state.visit.draft || '', streaming);
  put('addendaView', addendaBlock(state.visit));
}

const cut = (t) => (t[24] ? t.slice(0, 24) + '…' : t);
const gapBlock = (g, i) => html`<div class="gap"><div class="q"><span class="field">${g.field}</span>${g.question}</div><div class="why">${g.reason}</div><input data-gap="${String(i)}" placeholder="輸入補充內容，不需要可留空">${g.previous ? html`<button class="link" value="${g.previous}">沿用上次：${cut(g.previous)}</button>` : ''}</div>`;
function renderGaps() {
  const { check: phase, gaps } = state;
  shown({ gapCard: phase !== 'hidden', gapActions: phase === 'found' });
  if (phase === 'hidden') return;
  const [title, list] = phase === 'found' ? [`發現 ${gaps.length} 項可能缺漏`, html`${gaps.map(gapBlock)}`]
    : phase === 'passed' ? ['✓ 缺漏檢查通過', html`<p class="muted small" style="margin:0">沒有發現必要項目缺漏，請審閱後簽章。</p>`]
      : phase === 'failed' ? ['缺漏檢查失敗', html`<p class="err" style="margin:0">${state.checkError}</p>`] : ['缺漏檢查'];
  text('gapTitle', title);
  put('gapStatus', phase === 'checking' && html`${SPINNER} 依健保審查重點檢查中…`);
  put('gapList', list);
}

function renderSign() {
  const { status, signed_at } = state.visit;
  shown({ signBar: status === 'draft' && state.signable, doneBar: status === 'signed' });
  if (status === 'signed') text('signedAt', signed_at);
}

const revisionItem = (r) => html`<div class="hist-item"><b>v${String(r.version)}</b>・${r.author === 'ai' ? 'AI 草稿' : '醫師修改'}・<span class="muted">${String(r.created_at)}</span><pre>${r.content}</pre></div>`;
const auditDetail = (a) => (a.action === 'sign' && a.detail ? `（延遲簽章原因：${a.detail}）` : a.detail);
const auditItem = (a) => html`<div class="hist-item">${String(a.at)}・${a.user_name}・${Object.hasOwn(ACTION_LABELS, a.action) ? ACTION_LABELS[a.action] : String(a.action)} ${auditDetail(a)}</div>`;

function renderHistory() {
  const h = state.history, dialog = $('histDlg');
  if (!h) return dialog.open && dialog.close();
  put('histBody', html`${h.revisions.map(revisionItem)}${addendaBlock(h)}<div class="hist-item"><b>操作紀錄</b></div>${h.audit.map(auditItem)}`);
  if (!dialog.open) dialog.showModal();
}

// The web view's confirm() cannot choose its default button: with items still missing it is 取消.
function renderSignAsk() {
  const m = state.signAsk, dialog = $('signDlg');
  if (m === null) return dialog.open && dialog.close();
  text('signMsg', m > 0 ? `病歷中還有 ${m} 處「@RECORD_missing_word@」。確定要簽章嗎？簽章後將鎖定。` : '確定簽章這份病歷嗎？簽章後將鎖定。');
  if (!dialog.open) dialog.showModal();
  $(m > 0 ? 'signNo' : 'signYes').focus();
}

function renderAddendum() {
  const a = state.addendum, dialog = $('addDlg');
  if (!a) return dialog.open && dialog.close();
  text('addFor', state[a.key].created_at.slice(0, 10) + ' 的病歷');
  text('addErr', a.error);
  shown({ addErr: a.error });
  $('addSave').disabled = a.sending;
  if (!dialog.open) dialog.showModal();
}

function render() {
  renderPicker();
  renderForm();
  renderChip();
  shown({ workspace: state.visit });
  if (!state.visit) return;
  renderPrevious();
  renderNotes();
  renderDraft();
  renderGaps();
  renderSign();
}

const update = (changes, renderer = render) => renderer(Object.assign(state, changes));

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
  const server = ($('server').value.trim() || DEFAULT_SERVER).replace(/\/$/, '');
  if (!/^https?:\/\//i.test(server)) return loginError('伺服器網址需以 http:// 或 https:// 開頭');
  state.server = server;
  try {
    const res = await post('/login', { invite_code: $('invite').value });
    state.token = res.token;
    store.set('token', res.token);
    store.set('server', server);
    onLoggedIn(res.user, res.mock);
  } catch (e) {
    loginError(e.offline ? '無法連線到伺服器，請確認網址' : e.message);
  }
}

function onLoggedIn(user, mock) {
  update({ user, mock }, renderTopbar);
  show('main');
  clearPatient();
  loadUnsigned();
}

function logout() {
  stop('generate');
  state.token = null;
  store.set('token', null);
  $('invite').value = ''; // a shared computer must not sign the next person in
  show('login');
}

async function searchPatients() {
  const q = $('patientSearch').value, current = begin('search');
  let list = [], searchError = '';
  try { list = await api('/patients?q=' + encodeURIComponent(q)); } catch (e) { searchError = e.message; }
  if (!current()) return;
  results = list;
  activeIdx = searchError ? -1 : 0;
  update({ query: q, listOpen: true, searchError }, renderPicker);
}

// The row past the patients is "＋ 新增病人", absent when the search failed.
function moveHighlight(step) {
  activeIdx = Math.max(0, Math.min(results.length - (state.searchError ? 1 : 0), activeIdx + step));
  renderPicker();
  $('patientResults').querySelector('.active')?.scrollIntoView({ block: 'nearest' });
}

function leavePatient(patient) {
  stop('search', 'visit', 'generate', 'check', 'history');
  update({ patient, visit: null, previous: patient ? undefined : null, listOpen: false, form: null });
}

async function loadUnsigned() {
  const current = begin('unsigned');
  try {
    const list = await api('/visits/unsigned');
    if (current()) update({ unsigned: list }, renderUnsigned);
  } catch { /* the count stays */ }
}

async function openUnsigned(v) {
  const here = still('visit');
  update({ unsignedOpen: false }, renderUnsigned);
  try {
    const patient = (await api('/patients?q=' + encodeURIComponent(v.chart_no))).find((p) => p.id === v.patient_id);
    if (!here()) return;
    if (!patient) return toast('找不到這位病人，請重新搜尋');
    pickPatient(patient, v.id);
  } catch (e) { toast(e.message); }
}

// Opens the given visit, or else the patient's open one, or else a new one.
async function pickPatient(p, visitId) {
  leavePatient(p);
  const current = begin('visit');
  try {
    const visits = await api(`/patients/${p.id}/visits`);
    if (!current()) return;
    update({ previous: visits.find((v) => v.status === 'signed') || null }, renderChip);
    const visit = visits.find((v) => (visitId ? v.id === visitId : v.status === 'draft')) || await post('/visits', { patient_id: p.id });
    if (!current()) return;
    state.visit = visit;
    loadVisit();
  } catch { /* nothing shown */ }
}

function clearPatient() {
  leavePatient(null);
  $('patientSearch').value = '';
  $('patientSearch').focus();
}

// A new patient's form opens empty but for the typed name; an edited patient's holds their details.
function showPatientForm(patient, name = '') {
  leave('search');
  $('npName').value = patient ? patient.name : name;
  if (patient) $('npSex').value = patient.sex;
  else $('npSex').selectedIndex = 0;
  $('npBirth').value = patient?.birth_date || '';
  update({ listOpen: false, form: { patient, birth: $('npBirth').value } });
  $('npName').focus();
}
const showNewPatient = (name) => showPatientForm(null, name);

async function savePatient() {
  const { patient: editing } = state.form, birth = readBirth($('npBirth').value), here = still('visit');
  if (birth.error) {
    $('npBirth').focus();
    return toast(birth.error);
  }
  try {
    const body = { name: $('npName').value, sex: $('npSex').value, birth_date: birth.iso };
    if (editing) {
      const saved = await api(`/patients/${editing.id}`, { method: 'PUT', body });
      return here() && update({ patient: saved, form: null });
    }
    const { id } = await post('/patients', body);
    const patient = (await api('/patients?q=')).find((p) => p.id === id);
    if (!here()) return;
    if (!patient) return toast('找不到剛建立的病人，請重新搜尋');
    pickPatient(patient);
  } catch (e) { toast(e.message); }
}

function loadVisit() {
  const { status, draft, notes } = state.visit;
  stop('generate', 'check', 'history');
  $('notes').value = notes || '';
  update({ editing: false, preview: null, signable: !!draft, check: 'hidden', history: null });
  if (status === 'draft' && !draft) $('notes').focus();
}

const unsavedEdit = () => state.editing && $('draftEdit').value.trim() !== (state.visit.draft || '');

// Whether the draft holds the doctor's changes since the last generation, saved or still in the editor.
async function handEdited() {
  const v = state.visit;
  if (unsavedEdit()) return true;
  if (!v.draft) return false;
  const last = (await api(`/visits/${v.id}/history`)).revisions.at(-1);
  return !!last && last.author !== 'ai';
}

async function generate(answers = []) {
  const notes = $('notes').value.trim();
  if (!notes) return toast('請先輸入看診重點');
  if (state.busy) return;
  setBusy(true);
  const current = begin('generate');
  let draft = null, error = '', done = false;
  try {
    if (answers.length) draft = await currentDraft();
    else if (await handEdited() && current() && !confirm('重新生成會取代您手動修改的內容，確定？')) return setBusy(false);
  } catch (e) { if (current()) setBusy(false); return toast(e.message); }
  if (!current()) return;
  const v = state.visit;
  update({ signable: false, check: 'hidden', preview: '', editing: state.editing && !unsavedEdit() });
  try {
    await apiStream(`/visits/${v.id}/generate`, { notes, answers, current_draft: draft }, (name, payload) => {
      if (!current()) return;
      if (name === 'text' || name === 'reset') renderRecord(state.preview = name === 'text' ? state.preview + payload : '', true);
      else if (name === 'error') error = payload;
      else if (name === 'done') {
        Object.assign(v, { draft: payload, notes });
        done = true;
        loadUnsigned();
      }
    });
  } catch (e) { error = e.message; }
  if (!current()) return;
  setBusy(false);
  if (!error && !done) error = STREAM_CUT;
  update({ preview: null, signable: !!v.draft });
  if (error) return toast(error);
  checkGaps();
}

async function currentDraft() {
  if (state.editing) {
    const v = state.visit, draft = $('draftEdit').value.trim(), here = still('visit');
    const saved = draft === v.draft ? v : await api(`/visits/${v.id}`, { method: 'PUT', body: { draft } });
    if (!here()) return saved.draft;
    update({ visit: saved, editing: false }, renderDraft);
  }
  return state.visit.draft;
}

async function toggleEdit() {
  if (!state.editing) {
    $('draftEdit').value = state.visit.draft || '';
    update({ editing: true }, renderDraft);
    return $('draftEdit').focus();
  }
  currentDraft().then(() => toast('已儲存修改'), (e) => toast(e.message));
}

async function checkGaps() {
  const current = begin('check');
  update({ check: 'checking' }, renderGaps);
  try {
    const { gaps } = await post(`/visits/${state.visit.id}/check`);
    if (!current()) return;
    update({ gaps, check: gaps.length ? 'found' : 'passed' }, renderGaps);
    $('gapList').querySelector('input')?.focus();
  } catch (e) {
    if (current()) update({ check: 'failed', checkError: e.message }, renderGaps);
  }
}

function applyGaps() {
  const answers = [];
  for (const input of $('gapList').querySelectorAll('input[data-gap]')) {
    const answer = input.value.trim(), g = state.gaps[input.dataset.gap];
    if (answer) answers.push({ question: g.field + '：' + g.question, answer });
  }
  if (!answers.length) return toast('請至少填一項，或按「略過」');
  generate(answers);
}

async function sign() {
  const here = still('visit');
  try {
    const m = ((await currentDraft()) || '').split(MISSING).length - 1;
    if (!here() || !(await askSign(m)) || !here()) return;
    const reason = state.visit.overdue ? (prompt('這份病歷已逾時未簽章，請填寫延遲簽章的原因（必填）：') || '').trim() : '';
    if (state.visit.overdue && !reason) return toast('需填寫延遲簽章的原因才能簽章');
    const signed = await post(`/visits/${state.visit.id}/sign`, reason ? { reason } : undefined);
    if (!here()) return;
    state.visit = signed;
    loadVisit();
    loadUnsigned();
  } catch (e) { return toast(e.message); }
  await copy();
}

// Answers whether the doctor signs: true only for the dialog's 簽章 button.
const askSign = (m) => new Promise((resolve) => {
  const dialog = $('signDlg');
  dialog.returnValue = '';
  dialog.addEventListener('close', () => resolve(dialog.returnValue === 'sign'), { once: true });
  update({ signAsk: m }, renderSignAsk);
});

async function copy(v = state.visit) {
  try { await copyText(wholeText(v)); } catch { return toast('複製失敗，請手動選取病歷文字'); }
  post(`/visits/${v.id}/copied`).catch(() => {});
  toast('已複製，可直接貼到 HIS 病歷欄位');
}

const copyText = (text) => (native || navigator).clipboard.writeText(text);

function openAddendum(key) {
  $('addText').value = $('addReason').value = '';
  update({ addendum: { key, error: '', sending: false } }, renderAddendum);
  $('addText').focus();
}

// The service signs the addendum as it stores it, so the doctor confirms first.
async function saveAddendum() {
  const a = state.addendum, v = state[a.key];
  const content = $('addText').value.trim(), reason = $('addReason').value.trim();
  const refusal = !content ? '請輸入補充／更正的內容' : !reason ? '請輸入補充／更正的原因' : '';
  if (refusal || !confirm('確定簽章這則補充／更正嗎？簽章後將無法修改。')) return update({ addendum: { ...a, error: refusal } }, renderAddendum);
  const current = begin('addendum');
  update({ addendum: { ...a, error: '', sending: true } }, renderAddendum);
  try {
    const added = await post(`/visits/${v.id}/addenda`, { text: content, reason });
    v.addenda = [...addendaOf(v), added];
  } catch (e) {
    if (current()) update({ addendum: { ...a, error: e.message } }, renderAddendum);
    return;
  }
  render();
  if (!current()) return;
  update({ addendum: null }, renderAddendum);
  await copy(v);
}

async function showHistory() {
  const current = begin('history');
  try {
    const h = await api(`/visits/${state.visit.id}/history`);
    if (current()) update({ history: h }, renderHistory);
  } catch { if (current()) state.history = null; }
}

async function applyPin() {
  $('pinBtn').classList.toggle('on', pinned);
  $('pinBtn').title = pinned ? '取消置頂' : '視窗置頂';
  try { await native?.window.current().setAlwaysOnTop(pinned); } catch { /* ignored */ }
}

function togglePin() {
  pinned = !pinned;
  store.set('pinned', pinned ? '1' : '0');
  applyPin();
}

const on = (id, type, handler) => $(id).addEventListener(type, handler);
const closeList = () => update({ listOpen: false }, renderPicker);
// Enter ending an IME composition submits nothing.
const ctrlEnter = (action) => (e) => {
  if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || e.isComposing) return;
  e.preventDefault();
  action();
};

const clicks = {
  loginBtn: doLogin, pinBtn: togglePin, changePatient: clearPatient, showNewPatient: () => showNewPatient(),
  npCancel: () => update({ form: null }), npSave: savePatient, editPatient: () => showPatientForm(state.patient), genBtn: () => generate(),
  editBtn: toggleEdit, applyGaps, skipGaps: () => update({ check: 'hidden' }, renderGaps), signBtn: sign, copyBtn: () => copy(),
  newVisitBtn: clearPatient, histBtn: showHistory, histClose: () => update({ history: null }, renderHistory),
  unsignedBtn: () => update({ unsignedOpen: !state.unsignedOpen }, renderUnsigned),
  addendumBtn: () => openAddendum('visit'), prevAddBtn: () => openAddendum('previous'), addSave: saveAddendum,
  addClose: () => update({ addendum: null }, renderAddendum),
  signYes: () => $('signDlg').close('sign'), signNo: () => $('signDlg').close(),
  logoutBtn() {
    post('/logout').catch(() => {});
    logout();
  },
};
for (const id in clicks) on(id, 'click', clicks[id]);
on('npBirth', 'input', () => update({ form: { ...state.form, birth: $('npBirth').value } }, renderForm));
on('invite', 'keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) doLogin(); });
on('notes', 'keydown', ctrlEnter(() => generate()));
on('gapList', 'keydown', (e) => e.target.matches('input[data-gap]') && ctrlEnter(applyGaps)(e));
on('gapList', 'click', ({ target: b }) => {
  const input = b.previousSibling;
  if (b.matches('button')) { input.value = b.value; input.focus(); }
});
on('histDlg', 'close', () => { state.history = null; });
on('signDlg', 'close', () => { state.signAsk = null; });
on('addDlg', 'close', () => {
  state.addendum = null;
  leave('addendum');
});

on('patientSearch', 'input', () => {
  leave('search');
  clearTimeout(searchTimer);
  searchTimer = setTimeout(searchPatients, 150);
});
// A blur's pending close does not close the list a new focus opens.
on('patientSearch', 'focus', () => { clearTimeout(closeTimer); searchPatients(); });
on('patientSearch', 'blur', () => { closeTimer = setTimeout(closeList, 100); });
on('patientSearch', 'keydown', (e) => {
  const step = { ArrowDown: 1, ArrowUp: -1 }[e.key];
  if (e.isComposing) return;
  if (step) {
    e.preventDefault();
    moveHighlight(step);
  }
  else if (e.key === 'Enter' && results[activeIdx]) pickPatient(results[activeIdx]);
  else if (e.key === 'Enter' && activeIdx === results.length && !state.searchError) showNewPatient($('patientSearch').value);
  else if (e.key === 'Escape') closeList();
});
on('unsignedBtn', 'blur', () => setTimeout(() => update({ unsignedOpen: false }, renderUnsigned), 100));
// A list's row acts on press, before the blur timer hides the list.
const onRow = (id, pick) => on(id, 'mousedown', (e) => {
  const row = e.target.closest('button');
  if (!row) return;
  e.preventDefault();
  pick(row.dataset);
});
onRow('unsignedList', ({ idx }) => openUnsigned(state.unsigned[idx]));
onRow('patientResults', ({ idx, new: typed }) => (typed ? showNewPatient($('patientSearch').value) : pickPatient(results[idx])));

// Alt+letter: free while typing in both web views, unlike Ctrl+Shift+C (developer tools there).
for (const b of document.querySelectorAll('[aria-keyshortcuts]')) b.title = `${b.textContent}（${b.getAttribute('aria-keyshortcuts')}）`;
document.addEventListener('keydown', (e) => {
  if (!e.altKey || e.ctrlKey || e.metaKey || e.isComposing || document.querySelector('dialog[open]')) return;
  const b = document.querySelector(`[aria-keyshortcuts="Alt+${e.code.slice(3)}"]`);
  if (!b || b.disabled || !b.offsetParent) return;
  e.preventDefault();
  b.click();
});

applyPin();
boot();
