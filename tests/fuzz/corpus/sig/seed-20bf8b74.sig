"314 signal BOTH"
S,01/14/2020
