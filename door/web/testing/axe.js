// axe-core's check of a page, as the web door's tests run it: the rules of WCAG 2.x A and AA,
// the violations of serious or critical impact. The page's context must be made with
// {bypassCSP: true}: the page's own policy lets no script in that the door does not serve.
'use strict';

const kAxe = require.resolve('axe-core/axe.min.js');

// The serious and critical violations on PAGE as "rule: what (where, ...)" lines.
async function seriousViolations(page) {
  await page.addScriptTag({path: kAxe});
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa']},
    });
    return result.violations.map((v) => ({
                                   id: v.id,
                                   impact: v.impact,
                                   help: v.help,
                                   where: v.nodes.map((node) => node.target.join(' ')),
                                 }));
  });
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.help} (${v.where.join(', ')})`);
}

// What of PAGE lies outside every landmark (axe's "region" rule, a best practice of moderate
// impact that the WCAG tags leave out): a screen reader's landmark list never reaches it.
async function outsideLandmarks(page) {
  await page.addScriptTag({path: kAxe});
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {runOnly: {type: 'rule', values: ['region']}});
    return result.violations.flatMap((v) => v.nodes.map((node) => node.target.join(' ')));
  });
}

module.exports = {seriousViolations, outsideLandmarks};
