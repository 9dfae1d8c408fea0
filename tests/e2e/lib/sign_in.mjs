// Signs the program's main page in through the form, against the service at serverUrl, with the
// interface in English so that tests can find elements by their English names.
export async function signIn(page, serverUrl, identifier, password) {
  await page.evaluate((url) => {
    localStorage.setItem('morvo-app', JSON.stringify({ state: { serverUrl: url }, version: 0 }));
    localStorage.setItem('morvo-language', JSON.stringify({ state: { language: 'en' }, version: 0 }));
  }, serverUrl);
  await page.reload();
  await page.locator('input[name=identifier]').waitFor({ timeout: 30000 });
  await page.locator('input[name=identifier]').fill(identifier);
  await page.locator('input[name=password]').fill(password);
  await page.locator('form button[type=submit]').click();
}
