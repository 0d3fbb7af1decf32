"314 sell over a range"
S,01/04/2016
