"314 sell then buy"
S,01/07/2016
B,01/15/2016
