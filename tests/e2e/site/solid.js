// A page that paints its whole window one colour, so that a screenshot of the screen tells
// where it is visible; it reports its load, presses and keys, and, given a field, what is
// typed into it. A HUD's page has no field, as a real one has none.
function paintSolid(page, colour, withField) {
  var fill = fillWith(colour);
  if (withField) {
    // A field over the whole window, painted as the page is so that it changes no pixel.
    var field = document.createElement('input');
    field.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:100%;border:0;outline:0;padding:0;' +
      'background:' + colour + ';color:' + colour + ';caret-color:' + colour;
    field.addEventListener('input', function () { report('typed', { page: page, value: field.value }); });
    // Keys reach the field once it has the focus: a press's focus may come after keys typed
    // at once, for the engine hands on presses and keys apart.
    field.addEventListener('focus', function () { report('field-focused', { page: page }); });
    // The engine has hit-tested the pointer over the field once the page sees it move there.
    field.addEventListener('mousemove', function () { report('pointed', { page: page }); }, { once: true });
    field.addEventListener('mouseover', function () { report('pointer-over', { page: page }); });
    // The window's keyboard goes to its field, as a page of this kind puts the caret there.
    window.addEventListener('focus', function () { field.focus(); });
    if (document.hasFocus()) setTimeout(function () { field.focus(); });
    fill.appendChild(field);
  }
  // Every key the page gets, in its field or not.
  document.addEventListener('keydown', function (event) { report('page-key', { page: page, key: event.key }); });
  document.addEventListener('mousedown', function (event) {
    report('page-click', { page: page });
    // The middle button drags the window, as a page's drag region does with the first.
    if (event.button === 1) call('plugin:window|start_dragging', {}).then(function (r) { report('dragging', r); });
  });
  window.addEventListener('load', function () { report('page-loaded', { page: page }); });
}

// Covers the whole window in one colour, over what the page shows; the element that does.
function fillWith(colour) {
  var fill = document.createElement('div');
  fill.style.cssText = 'position:fixed;inset:0;background:' + colour;
  document.body.appendChild(fill);
  return fill;
}
