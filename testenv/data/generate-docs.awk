# Writes _bulk index actions for one index, deterministically (same output on every run and
# every awk). Usage: awk -v index_name=NAME -v kind=KIND -v count=N -f generate-docs.awk
#
# Long values above 2^53 are assembled as digit strings so that they reach the engine exactly;
# awk numbers are doubles and would round them.

function rnd(n) {
    # Park-Miller: products stay below 2^53, so doubles compute it exactly.
    seed = (seed * 16807) % 2147483647
    return seed % n
}
function pick(list,    parts, k) {
    k = split(list, parts, "|")
    return parts[rnd(k) + 1]
}
function two(n) { return sprintf("%02d", n) }
function bool(b) { return b ? "true" : "false" }
function action(id) {
    printf "{\"index\":{\"_index\":\"%s\",\"_id\":\"%s\"}}\n", index_name, id
}

function logs_doc(i,    month, year, day, status, method, path, level, dur, tags) {
    year = substr(index_name, 6, 4)
    month = substr(index_name, 11, 2) + 0
    day = 1 + int((i - 1) * 28 / count)
    method = pick("GET|GET|GET|POST|PUT|DELETE")
    path = pick("/api/orders|/api/users|/api/search|/health|/login|/api/cart")
    status = pick("200|200|200|200|201|204|400|404|500|503") + 0
    level = status >= 500 ? "ERROR" : (status >= 400 ? "WARN" : pick("INFO|INFO|INFO|DEBUG"))
    dur = 3 + rnd(2000)
    tags = pick("\"web\"|\"web\",\"edge\"|\"batch\"|\"web\",\"canary\"")
    action(sprintf("%s-%04d", substr(index_name, 6), i))
    printf "{\"@timestamp\":\"%s-%s-%sT%s:%s:%sZ\",", year, two(month), two(day), two((i * 7) % 24), two((i * 13) % 60), two((i * 29) % 60)
    printf "\"level\":\"%s\",\"service\":\"%s\",", level, pick("api|auth|billing|search")
    printf "\"message\":\"%s %s returned %d in %d ms\",", method, path, status, dur
    printf "\"status\":%d,\"duration_ms\":%d,\"success\":%s,", status, dur, bool(status < 400)
    # 9007199254740993 is 2^53 + 1, the first integer a double cannot hold
    printf "\"trace_id\":90071992547%05d,", 40993 + (month - 1) * 1000 + (i - 1)
    printf "\"tags\":[%s],", tags
    printf "\"host\":{\"name\":\"web-%02d\",\"zone\":\"%s\"},", 1 + rnd(6), pick("eu-1|eu-2|us-1")
    printf "\"http\":{\"method\":\"%s\",\"path\":\"%s\"}}\n", method, path
}

function products_doc(i,    adj, noun, big, nusers, nvar, v, r, nrev, sep, sep2) {
    adj = pick("Red|Blue|Compact|Deluxe|Smart|Classic|Silent|Rugged")
    noun = pick("Lamp|Kettle|Backpack|Chair|Headphones|Mug|Tent|Clock")
    if (i == count) big = "9223372036854775807"
    else if (i == count - 1) big = "-9007199254740993"
    else big = sprintf("900719925474%04d", 992 + i)
    action(sprintf("P-%04d", i))
    printf "{\"sku\":\"P-%04d\",\"name\":\"%s %s %d\",", i, adj, noun, i
    printf "\"description\":\"A %s %s for everyday use, model %d.\",", tolower(adj), tolower(noun), i
    printf "\"price\":%d,\"in_stock\":%s,", 199 + rnd(50000), bool(rnd(4) != 0)
    printf "\"released\":\"20%02d-%s-%s\",", 20 + rnd(5), two(1 + rnd(12)), two(1 + rnd(28))
    printf "\"tags\":[\"%s\",\"%s\"],", tolower(noun), pick("sale|new|popular|clearance")
    printf "\"big_id\":%s,", big
    printf "\"dimensions\":{\"width\":%d,\"height\":%d},", 5 + rnd(100), 5 + rnd(100)
    nusers = 1 + rnd(2)
    printf "\"user\":["
    for (v = 1; v <= nusers; v++) {
        printf "%s{\"name\":\"%s %s\",\"role\":\"%s\"}", (v > 1 ? "," : ""),
            pick("Alice|Bob|Carol|Dave|Erin|Frank|Grace|Heidi"), pick("Smith|Jones|Garcia|Muller|Rossi|Novak"),
            v == 1 ? "owner" : "editor"
    }
    printf "],\"variants\":["
    nvar = 1 + rnd(3)
    for (v = 1; v <= nvar; v++) {
        printf "%s{\"color\":\"%s\",\"size\":\"%s\",\"stock\":%d,\"available\":%s,\"reviews\":[",
            (v > 1 ? "," : ""), pick("red|blue|green|black|white"), pick("S|M|L|XL"), rnd(200), bool(rnd(3) != 0)
        nrev = rnd(3)
        for (r = 1; r <= nrev; r++) {
            printf "%s{\"author\":\"%s %s\",\"rating\":%d,\"verified\":%s,\"posted\":\"2024-%s-%s\"}",
                (r > 1 ? "," : ""), pick("Ivan|Judy|Mallory|Niaj|Olivia|Peggy"), pick("K.|L.|M.|N."),
                1 + rnd(5), bool(rnd(2)), two(1 + rnd(12)), two(1 + rnd(28))
        }
        printf "]}"
    }
    printf "]}\n"
}

function customers_doc(i,    first, last) {
    first = pick("Anna|Ben|Chloe|Daniel|Ella|Felix|Greta|Hugo|Iris|Jonas")
    last = pick("Becker|Costa|Dubois|Evans|Fischer|Hansen|Ivanova|Kowalski")
    action(sprintf("C-%04d", i))
    printf "{\"name\":\"%s %s\",\"email\":\"%s.%s%d@example.com\",", first, last, tolower(first), tolower(last), i
    printf "\"age\":%d,\"vip\":%s,", 18 + rnd(60), bool(rnd(5) == 0)
    printf "\"signed_up\":\"20%02d-%s-%sT%s:%s:00Z\",", 18 + rnd(7), two(1 + rnd(12)), two(1 + rnd(28)), two(rnd(24)), two(rnd(60))
    printf "\"country\":\"%s\",", pick("DE|FR|IT|ES|PL|NL|SE")
    printf "\"account_id\":9007199254%06d,", 740993 + i * 7
    printf "\"address\":{\"city\":\"%s\",\"zip\":\"%05d\"}}\n", pick("Berlin|Paris|Rome|Madrid|Warsaw|Utrecht|Malmo"), rnd(99999)
}

function audit_doc(i) {
    action(sprintf("A-%04d", i))
    printf "{\"action\":\"%s\",\"actor\":\"%s\",\"at\":\"2024-03-%sT%s:00:00Z\",\"ok\":%s,\"seq\":%d}\n",
        pick("login|logout|export|delete|update"), pick("korvane|reader|admin"), two(1 + (i % 28)), two(i % 24), bool(rnd(6) != 0), i
}

BEGIN {
    # One sequence per index, so editing one index's generator leaves the others unchanged.
    seed = 12345
    for (c = 1; c <= length(index_name); c++) seed = (seed * 31 + index(" abcdefghijklmnopqrstuvwxyz0123456789.-_", substr(index_name, c, 1))) % 2147483646 + 1
    for (i = 1; i <= count; i++) {
        if (kind == "logs") logs_doc(i)
        else if (kind == "products") products_doc(i)
        else if (kind == "customers") customers_doc(i)
        else if (kind == "audit") audit_doc(i)
        else { print "unknown document kind: " kind > "/dev/stderr"; exit 1 }
    }
}
