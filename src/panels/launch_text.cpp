// The panel's launch text and the script that turns the whole page into one panel.
#include <algorithm>

#include "panels/panels.h"
#include "text/json_text.h"
#include "text/number_text.h"

namespace pw {
namespace {

// A JSON string that is also safe inside a <script> element: "</script>" or "<!--" in a value
// must not end or change the element, so every "<" travels as its escape.
std::string ScriptString(const std::string& text) {
  const std::string quoted = JsonQuote(text);
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

PanelLaunchArgs ParsePanelLaunchArgs(std::string_view launchText) {
  std::string text;
  text.reserve(launchText.size());
  for (char c : launchText) {
    if (c != '"') text += c;
  }
  const std::vector<std::string> fields = SplitOn(text, '|');
  PanelLaunchArgs args;
  if (fields.size() > 0) args.title = fields[0];
  if (fields.size() > 1) args.elementId = fields[1];
  if (fields.size() >= 4) {
    const auto x = ParseInt32(fields[2]);
    const auto y = ParseInt32(fields[3]);
    if (x && y) {
      args.x = *x;
      args.y = *y;
    }
  }
  if (fields.size() > 4) args.themeKey = fields[4];
  return args;
}

std::optional<std::string> BuildPanelLaunchText(const std::string& title,
                                                const std::string& elementId, int x, int y,
                                                const std::string& themeKey) {
  for (const std::string* field : {&title, &elementId, &themeKey}) {
    if (field->find('|') != std::string::npos || field->find('"') != std::string::npos) {
      return std::nullopt;
    }
  }
  // The launch text is one argument of the child's command line, and the title opens it: a
  // title that looks like an option would be read as one.
  if (!title.empty() && title[0] == '-') return std::nullopt;
  return title + "|" + elementId + "|" + std::to_string(x) + "|" + std::to_string(y) + "|" +
         themeKey;
}

std::string BuildChildInjection(const std::string& themeKey, const std::string& elementId) {
  return "\n<script>(function(){"
         "if(typeof applyTheme==='function')applyTheme(" +
         ScriptString(themeKey) +
         ");"
         "var sel=document.getElementById('theme-select');"
         "if(sel)sel.value=(typeof currentThemeKey!=='undefined')?currentThemeKey:'pulsewright';"
         "var all=document.getElementsByClassName('panel');"
         "for(var i=0;i<all.length;i++)all[i].style.display='none';"
         "var p=document.getElementById(" +
         ScriptString(elementId) +
         ");"
         "if(p){p.style.display='block';p.style.borderRadius='0';p.style.boxShadow='none';"
         "p.style.border='none';"
         "var h=p.querySelector('.panel-header');"
         "if(h){h.style.cursor='move';"
         "h.addEventListener('mousedown',function(e){"
         "if(e.button!==0)return;"
         "if(e.target&&e.target.closest&&e.target.closest('.panel-btn,button'))return;"
         "e.preventDefault();"
         "if(typeof window.beginWindowDrag==='function')window.beginWindowDrag('');});}}"
         "document.body.style.padding='0';"
         "var d=document.getElementById('dashboard');if(d)d.style.gap='0';"
         "document.body.style.visibility='visible';"
         "if(typeof resizeHostWindow==='function')resizeHostWindow();"
         "})();</script></body>";
}

std::string InjectIntoPage(const std::string& page, const std::string& themeKey,
                           const std::string& elementId) {
  static constexpr std::string_view kBodyEnd = "</body>";
  const std::size_t at = page.rfind(kBodyEnd);
  if (at == std::string::npos) return page;
  std::string out = page.substr(0, at);
  out += BuildChildInjection(themeKey, elementId);
  out.append(page, at + kBodyEnd.size(), std::string::npos);
  return out;
}

}  // namespace pw
