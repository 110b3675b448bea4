# The import's check-and-transform of valid lines, for comparison: the same
# checks in the same order, the same wrap into display lines, the same
# database line. Run with LC_ALL=C.
BEGIN { ORS = "\r\n"; M = "\360" }
{
  sub(/\r$/, "")
  line = $0
  work = line
  gsub(/"/, "'", work)
  b1 = index(work, "\\")
  if (!b1) next
  b2r = index(substr(work, b1 + 1), "\\")
  if (!b2r) next
  b2 = b1 + b2r
  q = substr(work, 1, b1 - 1)
  ql = length(q)
  if (ql < 15 || ql > 215) next
  acc = ""
  t = q
  ok = 1
  while (length(t) > 72) {
    p = 0
    for (i = 72; i >= 1; i--) if (substr(t, i, 1) == " ") { p = i; break }
    if (!p) { ok = 0; break }
    acc = acc substr(t, 1, p - 1) M
    t = substr(t, p + 1)
  }
  if (!ok) next
  acc = acc t
  a = toupper(substr(line, b1 + 1, b2 - b1 - 1))
  if (length(a) > 30) next
  pts = substr(line, b2 + 1)
  v = pts + 0
  r = int(v + 0.5)
  if (r - v == 0.5 && r % 2 == 1) r--
  if (r != 5 && r != 10 && r != 15) next
  print "\"" acc M "\"," a "," pts
}
