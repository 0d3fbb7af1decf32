"314 Ostrel sub/w.ost Sat Jan  9 08:07:06 2027"
B,01/07/2020
S,01/14/2020
