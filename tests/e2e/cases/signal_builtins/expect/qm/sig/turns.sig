"314 ten percent turns"
B,01/04/2016
S,01/06/2016
B,01/08/2016
