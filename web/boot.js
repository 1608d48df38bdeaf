// Starts the page from sources.js. Each module runs from a blob URL made of its text, its
// imports of the page's other modules pointed at their blob URLs: a page opened from file://
// may load no module from a file, and this way the page runs alike from disk and from a server.
"use strict";
(function () {
  const sources = self.vornSources;
  const urls = new Map();

  function link(name, trail) {
    if (urls.has(name)) return urls.get(name);
    if (!(name in sources)) throw new Error(`no module ${name} in sources.js`);
    if (trail.includes(name)) throw new Error(`modules import each other: ${trail.join(", ")}`);
    const text = sources[name].replace(
      /(\bfrom\s*|\bimport\s*)"\.\/([\w.-]+\.js)"/g,
      (whole, head, module) => head + JSON.stringify(link(module, trail.concat(name))),
    );
    const url = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    urls.set(name, url);
    return url;
  }

  // window.vorn answers as soon as this script has run; calls made before the modules are in
  // wait for them.
  const vorn = {};
  self.vorn = vorn;
  let page;
  try {
    page = import(link("page.js", []));
  } catch (error) {
    page = Promise.reject(error);
  }
  vorn.list = (bytes, options) => page.then(() => vorn.list(bytes, options));
  page.catch((error) => {
    const message = document.getElementById("message");
    if (message) {
      message.textContent = `The page could not start: ${error.message}`;
      message.classList.add("error");
    }
  });
})();
