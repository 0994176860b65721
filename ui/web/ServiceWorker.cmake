# Writes the site's service worker from its template, run as the site is built:
#   cmake -DSITE=DIR -DTEMPLATE=sw.js -DFILES="index.html;app.js;..." -P ServiceWorker.cmake
# The files' SHA-256 sums go in as a table and their sum together as the version, so that the browser sees a
# new service worker exactly when a file of the site has changed.
set(table "")
set(all "")
foreach(file IN LISTS FILES)
    file(SHA256 "${SITE}/${file}" sum)
    string(APPEND table "\n    \"${file}\": \"${sum}\",")
    string(APPEND all "${file} ${sum}\n")
endforeach()
string(SHA256 SITE_VERSION "${all}")
string(SUBSTRING "${SITE_VERSION}" 0 16 SITE_VERSION)
set(SITE_FILES "{${table}\n}")
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
