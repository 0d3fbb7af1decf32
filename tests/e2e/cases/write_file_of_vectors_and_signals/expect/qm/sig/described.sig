"314 first line second line"
B,01/05/2016
S,01/08/2016
