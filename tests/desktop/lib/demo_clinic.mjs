// The demo clinic as a desktop test meets it: signing in to it, and the facts a test picks its
// patient by, read straight from the service.
import { KEYS } from './webdriver.mjs';
import { waitFor } from '../../lib/processes.mjs';

// Signs in as a doctor does, typing the service's address under 連線設定 and the invitation code.
export async function signIn(session, service) {
  const showing = (id) => async () => session.execute('return !document.getElementById(arguments[0]).hidden', id);
  await waitFor(showing('login'), { timeout: 15_000, what: 'the sign-in screen' });
  await session.click(await session.find('#login summary'));
  const server = await session.find('#server');
  await session.clear(server);
  await session.type(server, service.url);
  await session.type(await session.find('#invite'), service.code + KEYS.ENTER);
  await waitFor(showing('main'), { timeout: 15_000, what: 'the main screen' });
}

// A demo patient the search for `query` lists below the first row, with a signed visit and none
// open; `previous` is the latest signed visit.
export async function patientWithSignedVisit(service, token, query) {
  const listed = await service.call(token, 'GET', `/patients?q=${query}`);
  for (const [index, patient] of listed.entries()) {
    const visits = await service.call(token, 'GET', `/patients/${patient.id}/visits`);
    const previous = visits.find((v) => v.status === 'signed');
    if (index > 0 && previous && !visits.some((v) => v.status === 'draft')) return { index, patient, previous };
  }
  throw new Error('the demo clinic has no patient with a signed visit below the first row');
}

// A section's body in a record: the text after its heading up to the next heading.
export function section(record, name) {
  const found = new RegExp(`【${name}】([^【]*)`).exec(record);
  return found ? found[1].trim() : null;
}
