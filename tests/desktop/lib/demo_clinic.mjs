// Facts about the demo clinic a desktop test picks its patient by, read straight from the service.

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
