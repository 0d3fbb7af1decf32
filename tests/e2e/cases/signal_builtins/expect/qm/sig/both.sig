"314 both in buy"
B,01/13/2016
