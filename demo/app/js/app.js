// Reports, row by row, that each kind of packaged resource reached the page.
(function () {
  const rows = document.querySelector("#checks tbody");
  const results = {};
  function report(name, ok, detail) {
    results[name] = ok;
    const tr = document.createElement("tr");
    tr.innerHTML = "<td></td><td></td>";
    tr.children[0].textContent = name;
    tr.children[1].textContent = (ok ? "ok" : "failed") + (detail ? " (" + detail + ")" : "");
    tr.children[1].className = ok ? "ok" : "fail";
    rows.appendChild(tr);
    document.title = "Lanternfold demo: " + Object.values(results).filter(Boolean).length + " checks passed";
  }
  document.body.classList.add("css-loaded");
  report("style sheet", getComputedStyle(document.body).backgroundColor === "rgb(29, 32, 41)");
  report("script", true);
  report("enciphered script", window.demoSecret === "deciphered");
  report("host bridge", typeof window.web === "object", typeof window.web);
  const logo = document.getElementById("logo");
  const imageDone = () => report("image", logo.naturalWidth === 96, logo.naturalWidth + " px");
  if (logo.complete) imageDone(); else { logo.onload = imageDone; logo.onerror = imageDone; }
  document.fonts.load('34px "Demo Serif"').then(
    (faces) => report("web font", faces.length > 0),
    (e) => report("web font", false, String(e)));
  fetch("data/items.json").then((r) => r.json()).then((data) => {
    const list = document.querySelector("#items ul");
    for (const item of data.items) {
      const li = document.createElement("li");
      li.textContent = item;
      list.appendChild(li);
    }
    report("fetch()", data.items.length === 4);
  }).catch((e) => report("fetch()", false, String(e)));
  const audio = document.getElementById("chime");
  audio.addEventListener("canplaythrough", () => report("audio", true, audio.duration.toFixed(1) + " s"), { once: true });
  audio.addEventListener("error", () => report("audio", false, "error " + (audio.error && audio.error.code)), { once: true });
  document.getElementById("play").addEventListener("click", () => audio.play());
})();
