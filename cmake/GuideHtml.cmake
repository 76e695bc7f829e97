# cmake -DCMARK=cmark-gfm -DIN=user-guide.md -DOUT=user-guide.html -P GuideHtml.cmake: the guide
# as one standalone HTML page (no script, no outside resource).
execute_process(COMMAND ${CMARK} --extension table --extension autolink ${IN}
                OUTPUT_VARIABLE body RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmark-gfm failed on ${IN}")
endif()
file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>Pulsewright user guide</title>
<style>
body { font: 16px/1.5 system-ui, sans-serif; max-width: 50em; margin: 2em auto; padding: 0 1em;
       color: #1b1f24; background: #fff; }
code, pre { font-family: ui-monospace, monospace; background: #f3f4f6; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #c9ced6; padding: 0.3em 0.6em; text-align: left; }
</style>
</head>
<body>
${body}</body>
</html>
")
